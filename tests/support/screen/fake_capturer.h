// A Capturer for tests of code above the platform layer (capture functions, picture streams, the
// session): a desktop picture in memory, displays with chosen bounds, and errors on demand.
// Thread-safe: a test may change the picture while a picture stream captures.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/error.h"
#include "screen/capturer.h"
#include "screen/image.h"

namespace testsupport {

class FakeCapturer : public screen::Capturer {
 public:
  // One display of width × height at the desktop origin, all black.
  FakeCapturer(int width, int height);

  // The displays, display 0 first; an empty list means no active display.
  void SetDisplays(std::vector<screen::Rect> bounds);
  // The desktop picture, in desktop coordinates (its rect says where it lies).
  void SetDesktop(screen::RGBAImage desktop);
  // Fills display 0 (a new picture of its size) with one opaque colour.
  void Fill(uint8_t r, uint8_t g, uint8_t b);
  // CaptureRect fails with `err` until cleared with std::nullopt.
  void FailCaptures(std::optional<base::Error> err);

  // Called during each capture, after the picture is taken (something that happens while a
  // capture is under way); null: nothing.
  void OnCapture(std::function<void()> fn);

  int captures() const;
  std::vector<screen::Rect> captured_areas() const;

  int NumActiveDisplays() override;
  base::Result<screen::Rect> DisplayBounds(int index) override;
  // A private copy of `area`; parts outside the desktop picture are black.
  base::Result<screen::RGBAImage> CaptureRect(screen::Rect area) override;

 private:
  mutable std::mutex mu_;
  std::vector<screen::Rect> displays_;
  screen::RGBAImage desktop_;
  std::optional<base::Error> fail_;
  std::vector<screen::Rect> captured_;
  std::function<void()> on_capture_;
};

}  // namespace testsupport
