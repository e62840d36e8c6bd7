// Pixel layout conversions shared by the platform capture files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace screen {

// Converts `n` pixels stored as little-endian 32-bit words 0xXXRRGGBB (bytes B, G, R, X: X11
// TrueColor visuals of depth 24/32 and Windows 32-bit DIBs) into R, G, B, A bytes with alpha 255.
// `src` and `dst` may be unaligned and must not overlap.
void BGRXToRGBA(const uint8_t* src, uint8_t* dst, size_t n);

}  // namespace screen
