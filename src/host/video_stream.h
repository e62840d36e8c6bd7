// The video stream: the host's screen as the connection's video track (p2p/video_track.h) instead
// of pictures on the channel. Display 0 is captured on every tick of the frame interval (30 a
// second) and on every kick; a picture that changed goes into the track, and a still screen
// sends its last picture again once a second (the encoder sharpens it, and the viewer can tell a
// still screen from a broken track). Scaling to the maximum width happens in the track.
//
// A capture that fails (a blank screen among others) is logged with "screen capture (video):" and
// tried again a second later; meanwhile the last picture is repeated as on a still screen. A
// closed channel ends the stream, as it ends the other kinds.
//
// Threads: as PictureStream; pictures are captured and pushed on the stream's queue.
#pragma once

#include <chrono>
#include <memory>

#include "host/picture_stream.h"
#include "p2p/video_track.h"

namespace host {

struct VideoStreamTimings {
  std::chrono::nanoseconds frameInterval = std::chrono::nanoseconds(1'000'000'000 / 30);
  // The longest a track goes without a picture, and the wait after a failed capture.
  std::chrono::nanoseconds repeatAfter = std::chrono::seconds(1);
};

std::unique_ptr<PictureStream> NewVideoStream(std::shared_ptr<p2p::VideoTrackSender> track,
                                              StreamContext ctx, VideoStreamTimings timings = {});

}  // namespace host
