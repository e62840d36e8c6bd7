/*
 * Feed sorts one control-channel message by its leading tag and passes it to the tile or JPEG
 * receiver. It returns a result holding a ping flag, a finished picture or a receiver error. Facts
 * then reads quality and size from a picture that Feed returned.
 */
#include "session/picture_receiver.h"

#include "p2p/messages.h"
#include "p2p/ping.h"
#include "screen/jpeg.h"
#include "screen/jpeg_quality.h"

namespace session {

pictureReceiver::result pictureReceiver::Feed(const std::string& msg) {
  result r;
  if (p2p::IsPingMessage(msg)) {
    r.pingEcho = true;
    return r;
  }
  if (p2p::HasPrefix(msg, p2p::kTagInput)) return r;
  // A message shorter than 3 bytes never counts as tiles and goes to the JPEG receiver.
  r.tiles = msg.size() >= 3 && p2p::HasPrefix(msg, p2p::kTagTiles);
  auto picture = r.tiles ? tiles_.Feed(msg) : jpeg_.Feed(msg);
  if (!picture) {
    r.error.emplace(r.tiles ? "TL1 DC:" : "JPEG DC:", picture.error());
    return r;
  }
  // An empty inner value means the receiver still waits for more parts, and r then holds no
  // picture.
  if (*picture && (*picture)->size() >= 10) r.jpeg = std::move(**picture);
  return r;
}

pictureReceiver::facts pictureReceiver::Facts(const result& got) const {
  facts f;
  if (!got.jpeg) return f;
  // Tile quality comes from the tile receiver's own record; a failed estimate on plain JPEG gives
  // 0.
  f.quality =
      got.tiles ? tiles_.lastTileQuality() : screen::EstimateJPEGQuality(*got.jpeg).value_or(0);
  if (auto header = screen::ReadJPEGHeader(*got.jpeg)) {
    f.width = header->width;
    f.height = header->height;
  }
  return f;
}

}  // namespace session
