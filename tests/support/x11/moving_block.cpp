/*
 * Moves an override-redirect square back and forth on its own thread, which is the only user of
 * the connection after construction. Pause and the destructor reach that thread through atomics.
 */
#include "x11/moving_block.h"

#include <stdexcept>

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace testsupport {

MovingBlock::MovingBlock(const std::string& display, Path path) : path_(path) {
  dpy_ = XOpenDisplay(display.c_str());
  if (dpy_ == nullptr) throw std::runtime_error("cannot open display " + display);
  int screen = DefaultScreen(dpy_);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.background_pixel = WhitePixel(dpy_, screen);
  attrs.border_pixel = BlackPixel(dpy_, screen);
  window_ = XCreateWindow(dpy_, RootWindow(dpy_, screen), path.x0, path.y, unsigned(path.size),
                          unsigned(path.size), 2, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWBackPixel | CWBorderPixel, &attrs);
  XMapRaised(dpy_, window_);
  XSync(dpy_, False);
  thread_ = std::thread([this] { Loop(); });
}

MovingBlock::~MovingBlock() {
  stop_ = true;
  thread_.join();
  XCloseDisplay(dpy_);
}

void MovingBlock::Loop() {
  int x = path_.x0, dir = 1;
  auto next = std::chrono::steady_clock::now();
  while (!stop_) {
    // Each deadline is the previous one plus the period rather than now plus the period, which
    // keeps a fixed cadence. Paused ticks still advance it.
    next += path_.every;
    std::this_thread::sleep_until(next);
    if (paused_) continue;
    // The direction reverses before a step would leave x0..x1: with x0 0, x1 100 and step 24, x
    // runs 24, 48, 72, 96, then back to 72.
    if (x + dir * path_.step > path_.x1 || x + dir * path_.step < path_.x0) dir = -dir;
    x += dir * path_.step;
    XMoveWindow(dpy_, window_, x, path_.y);
    XFlush(dpy_);
  }
}

}  // namespace testsupport
