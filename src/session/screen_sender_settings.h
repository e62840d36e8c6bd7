// The host's stream settings for a new viewer, taken from the program settings as they are when
// the viewer's offer arrives. A plain function; any thread.
#pragma once

#include "host/picture_stream.h"
#include "storage/program_settings.h"

namespace session {

// "tiles": 10 fps, quality 90; "video": 8 fps, quality 82; any other mode: "jpeg", 10 fps,
// quality 85. Always an 8 × 4 tile grid and at most 1920 pixels wide; the viewer's input is
// ignored when the record's HostViewerOnly is set; the video track between two copies as the
// record says (on, VP8 by default). Without a record: "jpeg" with input applied, video on with
// VP8.
host::ScreenSenderConfig screenSenderFromSettings(const storage::ProgramSettings* settings);

}  // namespace session
