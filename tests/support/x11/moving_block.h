// A small window of a test's own that travels back and forth along a horizontal line of an X
// display: a screen that keeps changing a little, as a clock, an animation or a progress bar
// does. Pause stops it where it is, for an unchanged screen.
//
// The window has an X connection and a thread of its own; every method may be called from any
// thread.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

struct _XDisplay;

namespace testsupport {

class MovingBlock {
 public:
  struct Path {
    int x0 = 0, x1 = 0;  // the leftmost and rightmost left edge
    int y = 0;           // the top edge
    int size = 48;       // a square, white with a dark border
    int step = 24;       // pixels per move
    std::chrono::milliseconds every{100};
  };

  // Opens `display` and starts moving. Throws std::runtime_error when it cannot be opened.
  MovingBlock(const std::string& display, Path path);
  ~MovingBlock();
  MovingBlock(const MovingBlock&) = delete;
  MovingBlock& operator=(const MovingBlock&) = delete;

  void Pause(bool paused) { paused_ = paused; }

 private:
  void Loop();

  _XDisplay* dpy_ = nullptr;
  unsigned long window_ = 0;
  const Path path_;
  std::atomic<bool> paused_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace testsupport
