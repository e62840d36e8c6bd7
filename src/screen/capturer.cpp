#include "screen/capturer.h"

#include <mutex>

namespace screen {
namespace {

struct Slot {
  std::mutex mu;
  std::shared_ptr<Capturer> capturer;
};

Slot& TheSlot() {
  static Slot* slot = new Slot;  // never destroyed: sender threads may capture during exit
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
  Slot& slot = TheSlot();
  std::lock_guard lock(slot.mu);
  if (!slot.capturer) slot.capturer = NewPlatformCapturer();
  return slot.capturer;
}

std::shared_ptr<Capturer> SetCapturer(std::shared_ptr<Capturer> capturer) {
  Slot& slot = TheSlot();
  std::lock_guard lock(slot.mu);
  std::swap(slot.capturer, capturer);
  return capturer;
}

}  // namespace screen
