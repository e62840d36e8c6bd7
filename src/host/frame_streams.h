// The fixed-rate picture streams: the whole-frame stream sends each picture as one JPEG ("JP1"),
// the tile stream the tiles that changed since they were last sent ("TL1").
//
// Both capture display 0 at most once per tick of the frame interval or kick (FramePacer), on
// the stream's queue, and send on the channel with its back-pressure. Before each picture they
// look at the channel: closed ends the stream for good, connecting or closing skips the tick.
// The whole-frame stream sends its first picture as soon as it starts; the tile stream one
// interval later (every tile), or earlier on a kick. Every failure is logged and the stream goes
// on.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "host/picture_stream.h"

namespace host {

enum class SenderKind { WholeFrame, Tiles };

// `cfg` with the values a stream of `kind` runs with: FPS 0 or less becomes 10, Quality 0 or less
// 85 (whole frames) or 90 (tiles), MaxWidth 0 or less 1920; for tiles, TileCols below 2 becomes
// 8 and TileRows below 2 becomes 4.
ScreenSenderConfig CompleteScreenSenderConfig(SenderKind kind, ScreenSenderConfig cfg);

// One second divided by `fps` in whole nanoseconds (10 gives 100 ms, 8 gives 125 ms); at least
// one nanosecond. `fps` must be positive.
std::chrono::nanoseconds FrameInterval(int fps);

// A stream of `kind` with `cfg` completed; `interval` above zero replaces FrameInterval(cfg.FPS).
std::unique_ptr<PictureStream> NewFrameStream(SenderKind kind, ScreenSenderConfig cfg,
                                              StreamContext ctx,
                                              std::chrono::nanoseconds interval = {});

// Blank captures of a whole-frame stream before its first picture (typically a minimised
// remote-desktop client window): the 50th warns, and every 100th after it.
class BlankCaptures {
 public:
  void Count();
  void Reset() { count_ = 0; }

 private:
  int64_t count_ = 0;
};

}  // namespace host
