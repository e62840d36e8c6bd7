#include "screen/pixels.h"

#include <cstring>

namespace screen {
namespace {

// Four pixels per step in one 128-bit vector (SSE2 on x86-64, NEON on ARM): this runs on every
// captured pixel, and GCC does not vectorise the plain word loop at -O2.
typedef uint32_t Words4 __attribute__((vector_size(16)));

inline uint32_t Convert(uint32_t v) {
  return ((v >> 16) & 0xFFu) | (v & 0xFF00u) | ((v & 0xFFu) << 16) | 0xFF000000u;
}

}  // namespace

void BGRXToRGBA(const uint8_t* src, uint8_t* dst, size_t n) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Words4 v;
    std::memcpy(&v, src + i * 4, sizeof v);
    Words4 out = ((v >> 16) & 0xFFu) | (v & 0xFF00u) | ((v & 0xFFu) << 16) | 0xFF000000u;
    std::memcpy(dst + i * 4, &out, sizeof out);
  }
  for (; i < n; ++i) {
    uint32_t v;
    std::memcpy(&v, src + i * 4, sizeof v);
    v = Convert(v);
    std::memcpy(dst + i * 4, &v, sizeof v);
  }
}

}  // namespace screen
