/*
 * Parses chunk headers and rebuilds a payload from consecutive chunks. ParseChunk reads a
 * four-byte total, a two-byte index and a two-byte count after the three-byte tag. Add rejects bad
 * headers and passes single-chunk payloads straight through. For longer payloads it appends pieces
 * to buf_, bounded by started_total_, and hands the whole buffer back at the last index.
 */
#include "p2p/chunk_assembler.h"

#include "p2p/messages.h"
#include "p2p/wire.h"

namespace p2p {

std::optional<ChunkHeader> ParseChunk(std::string_view msg, std::string_view tag) {
  if (msg.size() < kChunkHeaderSize || !HasPrefix(msg, tag)) return std::nullopt;
  ChunkHeader h;
  h.total = GetU32(msg, 3);
  h.index = GetU16(msg, 7);
  h.count = GetU16(msg, 9);
  h.piece = msg.substr(kChunkHeaderSize);
  return h;
}

bool IsBadChunkHeader(const ChunkHeader& h, uint32_t max_total) {
  return h.total == 0 || h.total > max_total || h.count == 0 || h.piece.empty();
}

ChunkAssembler::ChunkAssembler(uint32_t max_total, base::Error bad)
    : max_total_(max_total), bad_(std::move(bad)) {}

void ChunkAssembler::Reset() {
  // clear() would keep the capacity reserved for the announced total; swapping with an empty
  // string releases it.
  std::string().swap(buf_);  // gives the memory back, up to the kind's limit
  started_total_ = 0;
}

base::Result<std::optional<std::string>> ChunkAssembler::Add(const ChunkHeader& h) {
  if (IsBadChunkHeader(h, max_total_)) {
    Reset();
    return base::Fail(bad_);
  }
  if (h.count == 1) {
    // A single-chunk message never touches buf_, so a multi-chunk payload in progress survives it.
    if (h.piece.size() != h.total) return base::Fail(bad_);
    return std::optional<std::string>(std::string(h.piece));
  }
  if (h.index >= h.count) return base::Fail(bad_);
  if (h.index == 0) {
    Reset();
    buf_.reserve(h.total);
  }
  // This also covers a middle chunk arriving with no index 0 before it: its own total becomes the
  // bound.
  if (buf_.empty()) started_total_ = h.total;
  // Example: a total of 20000, 16373 bytes held and a 16373-byte piece make 32746 > 20000, so the
  // payload is dropped.
  if (buf_.size() + h.piece.size() > started_total_) {
    Reset();
    return base::Fail(bad_);
  }
  buf_.append(h.piece);
  if (h.index + 1 != h.count) return std::optional<std::string>();
  std::string done = std::move(buf_);
  Reset();
  // A missing or surplus middle chunk shows up only here, as a length differing from the total.
  if (done.size() != h.total) return base::Fail(bad_);
  return std::optional<std::string>(std::move(done));
}

}  // namespace p2p
