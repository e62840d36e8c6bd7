/*
 * Default Capturer methods built only from the pure virtual ones: CaptureView lends a view of a
 * CaptureRect copy, and Monitors lists DisplayBounds by index with no names.
 */
#include "screen/capturer.h"

namespace screen {

base::Status Capturer::CaptureView(Rect area, const std::function<void(const PixelView&)>& use) {
  auto img = CaptureRect(area);
  if (!img) return base::Fail(img.error());
  // img lives until the return, so the view handed to use stays valid for the whole call.
  use(img->View());
  return {};
}

std::vector<Monitor> Capturer::Monitors() {
  std::vector<Monitor> out;
  const int n = NumActiveDisplays();
  for (int i = 0; i < n; ++i) {
    auto bounds = DisplayBounds(i);
    if (!bounds) break;  // the layout changed meanwhile: what was read holds
    out.push_back(Monitor{"", *bounds, i == 0});
  }
  return out;
}

base::Result<Rect> PrimaryDisplayBounds(Capturer& capturer) {
  return capturer.DisplayBounds(0);
}

}  // namespace screen
