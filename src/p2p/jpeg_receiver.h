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
  // missing chunks); or ErrBadJPEGFrame, after which later messages are still fed.
  base::Result<std::optional<std::string>> Feed(std::string_view msg);

 private:
  ChunkAssembler buf;
};

}  // namespace p2p
