// Reassembly of one chunked payload ("JP1", "TL1", "FL1") from its messages.
//
// The channel is reliable and ordered, so the chunks of one payload arrive complete and in order;
// middle indexes are not checked one by one, and a missing or surplus chunk shows as a length
// mismatch at the last chunk. The buffer never grows past the total announced when its payload
// started, so a sender cannot make a receiver hold more than the kind's limit.
// Not thread-safe: fed from one channel's message handler.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace p2p {

struct ChunkHeader {
  uint32_t total = 0;
  uint16_t index = 0;
  uint16_t count = 0;
  std::string_view piece;  // the payload bytes of this chunk (may be empty in a bad message)
};

// The header of a chunked message under `tag`, or nothing when the message is shorter than the
// header or starts otherwise.
std::optional<ChunkHeader> ParseChunk(std::string_view msg, std::string_view tag);

// The header errors that drop a payload in progress: total 0 or above `max_total`, count 0, or no
// payload bytes.
bool IsBadChunkHeader(const ChunkHeader& h, uint32_t max_total);

class ChunkAssembler {
 public:
  // `bad` is the error of this kind ("bad jpeg dc frame", ...).
  ChunkAssembler(uint32_t max_total, base::Error bad);

  // Adds one chunk. Results: the complete payload; nothing while chunks are missing; or the
  // kind's error. A header error or a failed completion drops the payload in progress; a
  // single-chunk length mismatch or an index not below the count leaves it as it was.
  base::Result<std::optional<std::string>> Add(const ChunkHeader& h);

  void Reset();
  size_t Buffered() const { return buf_.size(); }

 private:
  uint32_t max_total_;
  base::Error bad_;
  std::string buf_;
  uint32_t started_total_ = 0;  // the total announced by the chunk that started buf_
};

}  // namespace p2p
