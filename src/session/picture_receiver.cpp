#include "session/picture_receiver.h"

#include "p2p/messages.h"
#include "p2p/ping.h"

namespace session {

pictureReceiver::result pictureReceiver::Feed(const std::string& msg) {
  result r;
  if (p2p::IsPingMessage(msg)) {
    r.pingEcho = true;
    return r;
  }
  if (p2p::HasPrefix(msg, p2p::kTagInput)) return r;
  r.tiles = msg.size() >= 3 && p2p::HasPrefix(msg, p2p::kTagTiles);
  auto picture = r.tiles ? tiles_.Feed(msg) : jpeg_.Feed(msg);
  if (!picture) {
    r.error.emplace(r.tiles ? "TL1 DC:" : "JPEG DC:", picture.error());
    return r;
  }
  if (*picture && (*picture)->size() >= 10) r.jpeg = std::move(**picture);
  return r;
}

}  // namespace session
