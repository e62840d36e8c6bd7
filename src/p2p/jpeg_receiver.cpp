#include "p2p/jpeg_receiver.h"

#include "p2p/messages.h"

namespace p2p {

const base::Error ErrBadJPEGFrame("bad jpeg dc frame");

JPEGReceiver::JPEGReceiver() : buf(kMaxFrameBytes, ErrBadJPEGFrame) {}

base::Result<std::optional<std::string>> JPEGReceiver::Feed(std::string_view msg) {
  if (msg.size() < 2) return std::optional<std::string>();
  if (auto chunk = ParseChunk(msg, kTagJPEG)) return buf.Add(*chunk);
  if (uint8_t(msg[0]) == 0xFF && uint8_t(msg[1]) == 0xD8) {
    return std::optional<std::string>(std::string(msg));
  }
  return std::optional<std::string>();
}

}  // namespace p2p
