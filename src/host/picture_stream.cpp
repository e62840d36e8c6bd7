#include "host/picture_stream.h"

#include "host/frame_streams.h"

namespace host {

std::unique_ptr<PictureStream> NewPictureStream(const ScreenSenderConfig& cfg, StreamContext ctx,
                                                std::chrono::nanoseconds frame_interval) {
  // Exactly "tiles": a mode that differs only in letter case streams whole frames.
  SenderKind kind = cfg.Mode == "tiles" ? SenderKind::Tiles : SenderKind::WholeFrame;
  return NewFrameStream(kind, cfg, std::move(ctx), frame_interval);
}

}  // namespace host
