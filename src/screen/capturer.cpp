#include "screen/capturer.h"

#include "base/replaceable.h"

namespace screen {
namespace {

base::Replaceable<Capturer>& TheSlot() {
  // Never destroyed: sender threads may capture during exit.
  static auto* slot = new base::Replaceable<Capturer>(
      +[]() -> std::shared_ptr<Capturer> { return NewPlatformCapturer(); });
  return *slot;
}

}  // namespace

base::Status Capturer::CaptureView(Rect area, const std::function<void(const PixelView&)>& use) {
  auto img = CaptureRect(area);
  if (!img) return base::Fail(img.error());
  use(img->View());
  return {};
}

std::shared_ptr<Capturer> CurrentCapturer() {
  return TheSlot().Get();
}

std::shared_ptr<Capturer> SetCapturer(std::shared_ptr<Capturer> capturer) {
  return TheSlot().Set(std::move(capturer));
}

base::Result<Rect> PrimaryDisplayBounds() {
  return CurrentCapturer()->DisplayBounds(0);
}

}  // namespace screen
