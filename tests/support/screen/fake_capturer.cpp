/*
 * Keeps displays, a desktop picture, an optional failure and a log of requested areas under one
 * mutex. CaptureRect logs each area before checking the failure, so failed captures count too. It
 * copies the desktop into an image of the area, runs the OnCapture hook with the lock released,
 * then shifts the result to start at the origin.
 */
#include "screen/fake_capturer.h"

namespace testsupport {

FakeCapturer::FakeCapturer(int width, int height)
    : displays_{screen::Rect{0, 0, width, height}}, desktop_(width, height) {}

void FakeCapturer::SetDisplays(std::vector<screen::Rect> bounds) {
  std::lock_guard lock(mu_);
  displays_ = std::move(bounds);
}

void FakeCapturer::SetDesktop(screen::RGBAImage desktop) {
  std::lock_guard lock(mu_);
  desktop_ = std::move(desktop);
}

void FakeCapturer::Fill(uint8_t r, uint8_t g, uint8_t b) {
  std::lock_guard lock(mu_);
  // With no displays the picture has an empty rect, so the desktop becomes empty.
  screen::RGBAImage img(displays_.empty() ? screen::Rect{} : displays_[0]);
  for (int y = img.rect().y0; y < img.rect().y1; ++y) {
    for (int x = img.rect().x0; x < img.rect().x1; ++x) {
      uint8_t* p = img.PixAt(x, y);
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  }
  desktop_ = std::move(img);
}

void FakeCapturer::FailCaptures(std::optional<base::Error> err) {
  std::lock_guard lock(mu_);
  fail_ = std::move(err);
}

int FakeCapturer::captures() const {
  std::lock_guard lock(mu_);
  return int(captured_.size());
}

std::vector<screen::Rect> FakeCapturer::captured_areas() const {
  std::lock_guard lock(mu_);
  return captured_;
}

int FakeCapturer::NumActiveDisplays() {
  std::lock_guard lock(mu_);
  return int(displays_.size());
}

base::Result<screen::Rect> FakeCapturer::DisplayBounds(int index) {
  std::lock_guard lock(mu_);
  if (index < 0 || size_t(index) >= displays_.size()) {
    return base::Failf("display {} not found", index);
  }
  return displays_[size_t(index)];
}

void FakeCapturer::OnCapture(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  on_capture_ = std::move(fn);
}

base::Result<screen::RGBAImage> FakeCapturer::CaptureRect(screen::Rect area) {
  std::unique_lock lock(mu_);
  captured_.push_back(area);
  if (fail_) return base::Fail(*fail_);
  screen::RGBAImage out(area);  // black where the desktop picture does not reach
  screen::CopyPixels(out, desktop_);
  // The hook is copied and run unlocked so it can call back into the capturer, e.g. SetDesktop,
  // without deadlock; its changes do not reach this capture's pixels.
  if (auto fn = on_capture_) {
    lock.unlock();
    fn();
    lock.lock();
  }
  // Captured images start at (0, 0) wherever the display lies on the desktop.
  screen::RGBAImage moved(area.Dx(), area.Dy());
  for (int y = 0; y < area.Dy(); ++y) {
    // Rows are read from `out` in desktop coordinates and written to `moved` from row 0, taking Dx
    // × 4 bytes each.
    std::copy_n(out.Row(area.y0 + y), size_t(area.Dx()) * 4, moved.Row(y));
  }
  return moved;
}

}  // namespace testsupport
