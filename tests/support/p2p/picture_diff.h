// How far a received picture is from the one sent: the mean absolute difference of the red, green
// and blue channels (0 = identical; two JPEG passes of a desktop stay under ~3, two different
// desktops differ by ~30).
#pragma once

#include "screen/image.h"

namespace testsupport {

// Over the whole of two pictures of the same size.
double MeanDiff(const screen::RGBAImage& a, const screen::RGBAImage& b);
// Over the area `r`, which both pictures cover.
double MeanDiff(const screen::RGBAImage& a, const screen::RGBAImage& b, screen::Rect r);

}  // namespace testsupport
