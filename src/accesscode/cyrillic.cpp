#include "accesscode/cyrillic.h"

#include <array>
#include <cstddef>

namespace accesscode {
namespace {

struct Range {
  char32_t lo;
  char32_t hi;
  char32_t stride;  // members are lo, lo + stride, ... up to hi
};

constexpr std::array<Range, 10> kCyrillic{{
    {0x0400, 0x0484, 1},
    {0x0487, 0x052F, 1},
    {0x1C80, 0x1C88, 1},
    {0x1D2B, 0x1D2B, 1},
    {0x1D78, 0x1D78, 1},
    {0x2DE0, 0x2DFF, 1},
    {0xA640, 0xA69F, 1},
    {0xFE2E, 0xFE2F, 1},
    {0x1E030, 0x1E06D, 1},
    {0x1E08F, 0x1E08F, 1},
}};

// The Lu members of the ranges above. Most Cyrillic alphabets beyond the basic block pair each
// capital with its small letter right after it, hence the strides of 2.
constexpr std::array<Range, 7> kCyrillicUpper{{
    {0x0400, 0x042F, 1},
    {0x0460, 0x0480, 2},
    {0x048A, 0x04C0, 2},
    {0x04C1, 0x04CD, 2},
    {0x04D0, 0x052E, 2},
    {0xA640, 0xA66C, 2},
    {0xA680, 0xA69A, 2},
}};

template <std::size_t N>
bool InTable(const std::array<Range, N>& table, char32_t r) {
  for (const Range& range : table) {
    if (r >= range.lo && r <= range.hi) return (r - range.lo) % range.stride == 0;
  }
  return false;
}

}  // namespace

bool IsCyrillic(char32_t r) {
  return InTable(kCyrillic, r);
}
bool IsCyrillicUpper(char32_t r) {
  return InTable(kCyrillicUpper, r);
}

}  // namespace accesscode
