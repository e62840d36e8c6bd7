/*
 * Refuses a peer's JPEG before decoding when its header announces too many pixels, either in all
 * or for each byte carried.
 */
#include "p2p/peer_jpeg.h"

namespace p2p {

base::Status CheckJPEGCost(const screen::JPEGHeader& header, size_t bytes, int64_t max_pixels) {
  if (header.Pixels() > max_pixels) {
    return base::Failf("picture of {}x{} is larger than the largest screen", header.width,
                       header.height);
  }
  // For example, 1920×1080 (2,073,600 pixels) passes with 2025 bytes or more, since 2025 × 1024
  // equals it exactly.
  if (header.Pixels() > int64_t(bytes) * kMaxJPEGPixelsPerByte) {
    return base::Failf("picture of {}x{} in only {} bytes", header.width, header.height, bytes);
  }
  return {};
}

}  // namespace p2p
