/*
 * Compares, row by row, the bytes of the kPointerBox square around a relative point in two
 * equal-sized views.
 */
#include "host/pointer_box.h"

#include <algorithm>
#include <cstring>

namespace host {

bool SameAroundPoint(const screen::PixelView& a, const screen::PixelView& b, double x, double y) {
  if (a.width != b.width || a.height != b.height || a.order != b.order) return false;
  const int cx = int(std::clamp(x, 0.0, 1.0) * a.width);
  const int cy = int(std::clamp(y, 0.0, 1.0) * a.height);
  // With width 320 and x 0.1, cx is 32 and columns 0..63 are checked; at x 1.0, cx is 320, x0 288
  // and x1 320, so the box shrinks at the edge.
  const int x0 = std::clamp(cx - kPointerBox / 2, 0, a.width),
            x1 = std::min(x0 + kPointerBox, a.width);
  const int y0 = std::clamp(cy - kPointerBox / 2, 0, a.height),
            y1 = std::min(y0 + kPointerBox, a.height);
  const size_t span = size_t(x1 - x0) * 4;
  for (int row = y0; row < y1; ++row) {
    if (std::memcmp(a.data + ptrdiff_t(row) * a.stride + ptrdiff_t(x0) * 4,
                    b.data + ptrdiff_t(row) * b.stride + ptrdiff_t(x0) * 4, span) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace host
