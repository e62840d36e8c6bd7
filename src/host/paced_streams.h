// The paced picture streams: whole frames ("JP1") and tiles ("TL1") sized to the viewer's link,
// never more than one picture in flight on the channel (PacedSender holds the rules; this is its
// threads).
//
// Ticks of the frame interval and kicks come through a FramePacer, drains of the channel through
// its drain watch, and a tick the sender asks for early (PacedSender::TickDue: a skipped tick
// served once the link is free) through a timer; all run the sender on the stream's queue, one
// at a time. The whole-frame
// stream makes its first picture as soon as it starts, the tile stream one interval later (or
// earlier on a kick). Threads as PictureStream.
#pragma once

#include <chrono>
#include <memory>

#include "host/frame_streams.h"
#include "host/picture_stream.h"

namespace host {

// A paced stream of `kind` with `cfg` completed; `interval` above zero replaces
// FrameInterval(cfg.FPS).
std::unique_ptr<PictureStream> NewPacedStream(SenderKind kind, ScreenSenderConfig cfg,
                                              StreamContext ctx,
                                              std::chrono::nanoseconds interval = {});

}  // namespace host
