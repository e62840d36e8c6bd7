// The viewer's reassembly of whole-frame JPEGs ("JP1" chunks, or a bare JPEG).
//
// One per outbound connection; fed from the channel's message handler, one message at a time
// (not thread-safe).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "p2p/chunk_assembler.h"

namespace p2p {

// The error of every inconsistent "JP1" header or length.
extern const base::Error ErrBadJPEGFrame;  // "bad jpeg dc frame"

class JPEGReceiver {
 public:
  JPEGReceiver();

  // One received message. Results: a complete JPEG image; nothing (not a frame, or a frame still
  // missing chunks); or ErrBadJPEGFrame, after which later messages are still fed. An image whose
  // header announces more than the largest screen (7680 × 4320) or more pixels than its bytes can
  // carry (CheckJPEGCost) is refused with ErrBadJPEGFrame before anyone decodes it; bytes without
  // a readable header are handed on as they are (the view's decoder gives up on them at once).
  base::Result<std::optional<std::string>> Feed(std::string_view msg);

 private:
  ChunkAssembler buf;
};

}  // namespace p2p
