/*
 * Mean absolute difference of two pictures' colour bytes, averaged over an area or over the first
 * picture's whole size.
 */
#include "picture_diff.h"

#include <cstdlib>

namespace testsupport {

double MeanDiff(const screen::RGBAImage& a, const screen::RGBAImage& b, screen::Rect r) {
  double sum = 0;
  for (int y = r.y0; y < r.y1; ++y) {
    for (int x = r.x0; x < r.x1; ++x) {
      // `c` runs 0 to 2, so the alpha byte never counts; e.g. bytes 10 and 13 add 3 to the sum.
      for (int c = 0; c < 3; ++c) sum += std::abs(int(a.PixAt(x, y)[c]) - int(b.PixAt(x, y)[c]));
    }
  }
  return sum / (double(r.Dx()) * r.Dy() * 3);
}

double MeanDiff(const screen::RGBAImage& a, const screen::RGBAImage& b) {
  return MeanDiff(a, b, screen::Rect{0, 0, a.Width(), a.Height()});
}

}  // namespace testsupport
