/*
 * Turns received messages into complete JPEG images. "JP1" chunks go through the chunk assembler,
 * and a message starting with the JPEG start marker is taken whole. Either way the finished image
 * has its decode cost checked before it is returned.
 */
#include "p2p/jpeg_receiver.h"

#include "p2p/messages.h"
#include "p2p/peer_jpeg.h"
#include "p2p/tile_codec.h"
#include "screen/jpeg.h"

namespace p2p {

const base::Error ErrBadJPEGFrame("bad jpeg dc frame");

namespace {

// A complete image passes on unless its header announces a picture it cannot pay for.
base::Result<std::optional<std::string>> Checked(std::string image) {
  // Without a readable header the cost check is skipped and the bytes pass on unchanged.
  auto header = screen::ReadJPEGHeader(image);
  if (header) {
    if (auto cost = CheckJPEGCost(*header, image.size(), kMaxTileFramePixels); !cost) {
      return base::Fail(
          base::Error(fmt::format("{}: {}", ErrBadJPEGFrame.message(), cost.error().message()),
                      ErrBadJPEGFrame));
    }
  }
  return std::optional<std::string>(std::move(image));
}

}  // namespace

JPEGReceiver::JPEGReceiver() : buf(kMaxFrameBytes, ErrBadJPEGFrame) {}

base::Result<std::optional<std::string>> JPEGReceiver::Feed(std::string_view msg) {
  if (msg.size() < 2) return std::optional<std::string>();
  if (auto chunk = ParseChunk(msg, kTagJPEG)) {
    auto frame = buf.Add(*chunk);
    // Errors and unfinished frames return as the assembler gave them; only a finished frame is
    // checked.
    if (!frame || !*frame) return frame;
    return Checked(std::move(**frame));
  }
  // The two-byte minimum above guarantees both marker bytes exist.
  if (uint8_t(msg[0]) == 0xFF && uint8_t(msg[1]) == 0xD8) return Checked(std::string(msg));
  return std::optional<std::string>();
}

}  // namespace p2p
