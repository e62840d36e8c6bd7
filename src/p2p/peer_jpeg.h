// The cost check for JPEG pictures that come from a peer, made on the header before any pixel
// is decoded.
//
// Decoding costs time in proportion to the pixels a picture announces, not to its bytes: a valid
// arithmetic-coded JPEG of 7680 × 4320 fits in a few hundred bytes, and a truncated one makes
// the decoder invent the rest. A Huffman-coded stream, the only kind the peers' encoders write,
// spends at least one bit on every 8 × 8 block of its largest component (two in a baseline
// stream), so it never carries more than 512 pixels per byte, headers aside: anything denser is
// not a picture a peer drew but an attempt to make the viewer work.
// Thread-safe (see screen/jpeg.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "screen/jpeg.h"

namespace p2p {

// Twice the densest Huffman-coded stream.
inline constexpr int64_t kMaxJPEGPixelsPerByte = 1024;

// Whether a picture of `header`, carried in `bytes` bytes, may be decoded: at most `max_pixels`
// pixels and at most kMaxJPEGPixelsPerByte per byte. The error says which and by how much.
base::Status CheckJPEGCost(const screen::JPEGHeader& header, size_t bytes, int64_t max_pixels);

}  // namespace p2p
