// A small window of a test's own that changes colour at every mouse button press, as an
// application answering a click would: the screen change that input-to-picture measurements wait
// for. It repaints in its own event handler, so nothing but the X server lies between the press
// and the new pixels.
//
// The window has an X connection and a thread of its own; every method may be called from any
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

struct _XDisplay;

namespace testsupport {

class ClickSwatch {
 public:
  struct Colour {
    uint8_t r = 0, g = 0, b = 0;
  };

  // Opens `display` and maps an override-redirect window (placed as asked, above the others) at
  // (x, y), width × height, painted `first`; each press swaps it with `second`. Returns once it is
  // on the screen. Throws std::runtime_error when the display cannot be opened.
  ClickSwatch(const std::string& display, int x, int y, int width, int height, Colour first,
              Colour second);
  ~ClickSwatch();
  ClickSwatch(const ClickSwatch&) = delete;
  ClickSwatch& operator=(const ClickSwatch&) = delete;

  // Button presses so far; the colour shown is `second` when it is odd.
  int presses() const { return presses_; }
  // When the repaint after the last press was flushed to the server (steady clock, nanoseconds
  // since its epoch); 0 before the first press.
  int64_t repainted_ns() const { return repainted_ns_; }

 private:
  void Loop();
  void Draw();

  _XDisplay* dpy_ = nullptr;
  unsigned long window_ = 0;
  int width_, height_;
  Colour colours_[2];
  std::atomic<int> presses_{0};
  std::atomic<int64_t> repainted_ns_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace testsupport
