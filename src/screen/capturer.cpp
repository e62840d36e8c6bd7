#include "screen/capturer.h"

namespace screen {

base::Status Capturer::CaptureView(Rect area, const std::function<void(const PixelView&)>& use) {
  auto img = CaptureRect(area);
  if (!img) return base::Fail(img.error());
  use(img->View());
  return {};
}

base::Result<Rect> PrimaryDisplayBounds(Capturer& capturer) {
  return capturer.DisplayBounds(0);
}

}  // namespace screen
