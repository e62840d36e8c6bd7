/*
 * Builds the host's stream configuration. It starts from the values used when there is no record,
 * then lets the settings record choose frame rate and quality by mode, whether remote input is
 * ignored, and the video track and codec.
 */
#include "session/screen_sender_settings.h"

namespace session {

host::ScreenSenderConfig screenSenderFromSettings(const storage::ProgramSettings* settings) {
  host::ScreenSenderConfig c{.Mode = "jpeg",
                             .FPS = 10,
                             .Quality = 85,
                             .TileCols = 8,
                             .TileRows = 4,
                             .MaxWidth = 1920,
                             .IgnoreRemoteInput = false,
                             .Video = true,
                             .VideoCodec = p2p::VideoCodec::VP8};
  if (settings == nullptr) return c;
  // Only the normalised modes "tiles" and "video" change anything; "mjpeg", "tile" or an empty
  // mode keep jpeg at 10 fps, quality 85.
  std::string mode = storage::NormalizeStreamMode(settings->StreamMode);
  if (mode == "tiles") {
    c.Mode = "tiles";
    c.Quality = 90;
  } else if (mode == "video") {
    c.Mode = "video";
    c.FPS = 8;
    c.Quality = 82;
  }
  c.IgnoreRemoteInput = settings->HostViewerOnly;
  c.Video = settings->VideoStream;
  // A codec the parser rejects after normalising, such as "h264" or "", falls back to VP8.
  c.VideoCodec = p2p::ParseVideoCodec(storage::NormalizeVideoCodec(settings->VideoCodec))
                     .value_or(p2p::VideoCodec::VP8);
  return c;
}

}  // namespace session
