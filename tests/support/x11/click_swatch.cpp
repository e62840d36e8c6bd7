/*
 * Shows an undecorated X11 window filled with one of two colours and flips the colour on every
 * mouse button press, recording when the repaint was sent. The constructor maps and draws the
 * window and syncs before starting Loop on its own thread; from then on Loop alone uses the
 * display until the destructor stops and joins it.
 */
#include "x11/click_swatch.h"

#include <poll.h>

#include <chrono>
#include <stdexcept>

#include "x11/xvfb.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace testsupport {

ClickSwatch::ClickSwatch(const std::string& display, int x, int y, int width, int height,
                         Colour first, Colour second)
    : width_(width), height_(height), colours_{first, second} {
  dpy_ = XOpenDisplay(display.c_str());
  if (dpy_ == nullptr) throw std::runtime_error("cannot open display " + display);
  XSetWindowAttributes attrs{};
  // override_redirect keeps a window manager from moving or decorating the window.
  attrs.override_redirect = True;
  attrs.event_mask = ExposureMask | ButtonPressMask;
  window_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), x, y, unsigned(width), unsigned(height), 0,
                          CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWEventMask, &attrs);
  XMapRaised(dpy_, window_);
  Draw();
  // Waits until the server has processed the map and the fill, so the swatch is on screen when the
  // constructor returns.
  XSync(dpy_, False);
  thread_ = std::thread([this] { Loop(); });
}

ClickSwatch::~ClickSwatch() {
  // Loop notices stop_ within one 20 ms poll; the display is closed only after join, since Loop
  // uses it.
  stop_ = true;
  thread_.join();
  XCloseDisplay(dpy_);
}

void ClickSwatch::Draw() {
  // An even press count shows the first colour, an odd one the second.
  const Colour& c = colours_[presses_ % 2];
  Visual* visual = DefaultVisual(dpy_, DefaultScreen(dpy_));
  GC gc = XCreateGC(dpy_, window_, 0, nullptr);
  XSetForeground(dpy_, gc,
                 ChannelBits(c.r, visual->red_mask) | ChannelBits(c.g, visual->green_mask) |
                     ChannelBits(c.b, visual->blue_mask));
  XFillRectangle(dpy_, window_, gc, 0, 0, unsigned(width_), unsigned(height_));
  XFreeGC(dpy_, gc);
}

void ClickSwatch::Loop() {
  while (!stop_) {
    bool pressed = false;
    while (XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type == ButtonPress) pressed = true;
      if (ev.type == ButtonPress) ++presses_;
      // Redraws on each press and once per Expose burst, at the event whose count is 0.
      if (ev.type == ButtonPress || (ev.type == Expose && ev.xexpose.count == 0)) Draw();
    }
    XFlush(dpy_);
    if (pressed) {
      // Stamped after XFlush, so the time marks when the redraw request left for the server.
      repainted_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
    }
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    // Sleeps up to 20 ms or until the server sends something, so events and stop_ are checked at
    // least that often.
    poll(&p, 1, 20);
  }
}

}  // namespace testsupport
