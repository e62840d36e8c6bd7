// Whether the screen changed under the pointer: a click's answer waits briefly for the repaint
// there (the application draws after the injected press reaches it), because a picture without
// it would make the one with it wait behind it on the link or in the encoder.
#pragma once

#include "screen/image.h"

namespace host {

// The side of the square around a click whose repaint a kick's answer waits for (capture
// pixels): about a button's size.
inline constexpr int kPointerBox = 64;

// The square of kPointerBox pixels around (x, y), 0..1 across the picture from its left and top
// edges, holds the same bytes in both views. False when the views differ in size or pixel order.
bool SameAroundPoint(const screen::PixelView& a, const screen::PixelView& b, double x, double y);

}  // namespace host
