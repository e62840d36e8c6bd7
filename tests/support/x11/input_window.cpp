/*
 * Runs a full-display window whose X connection, once built, is used only by its own thread.
 * Callers queue X work through OnThread and block until Loop has run and synced it, and the same
 * loop reads events into buttons_, keys_ and mapped_. Every state change signals changed_, on
 * which Buttons, Keys, OnThread and MapAndFocus wait.
 */
#include "x11/input_window.h"

#include <poll.h>

#include <bit>
#include <stdexcept>

#include "x11/xvfb.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testsupport {

InputWindow::InputWindow(const std::string& display, int columns, int rows,
                         std::vector<Colour> colours)
    : columns_(columns), rows_(rows), colours_(std::move(colours)) {
  dpy_ = XOpenDisplay(display.c_str());
  if (dpy_ == nullptr) throw std::runtime_error("cannot open display " + display);
  int screen = DefaultScreen(dpy_);
  width_ = DisplayWidth(dpy_, screen);
  height_ = DisplayHeight(dpy_, screen);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;  // no window manager: placed and stacked as asked
  attrs.event_mask =
      ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask | StructureNotifyMask;
  // Spanning the screen from the root's origin makes window and root coordinates the same, so
  // BlockAt's rectangles are root pixels.
  window_ = XCreateWindow(dpy_, RootWindow(dpy_, screen), 0, 0, unsigned(width_), unsigned(height_),
                          0, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWEventMask, &attrs);
  // Key lookups go through XKB; a client that uses it learns of keymap changes from XKB's own map
  // events (the core MappingNotify is not sent to it).
  int opcode = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  // Every XKB event arrives with the one type code stored in xkb_event_ and is told apart by its
  // xkb_type, as Handle does.
  XkbQueryExtension(dpy_, &opcode, &xkb_event_, &error_base, &major, &minor);
  XkbSelectEvents(dpy_, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
  XSync(dpy_, False);
  thread_ = std::thread([this] { Loop(); });
  MapAndFocus();
}

InputWindow::~InputWindow() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  // Joined before XCloseDisplay, since Loop keeps using dpy_ until it sees stop_.
  thread_.join();
  XCloseDisplay(dpy_);
}

InputWindow::Block InputWindow::BlockAt(int i) const {
  // Integer division spreads the remainder and makes neighbours share an edge: 1920 pixels in 7
  // columns give column 0 the span 0..274 and column 1 the span 274..548.
  int col = i % columns_, row = i / columns_;
  return Block{width_ * col / columns_, height_ * row / rows_, width_ * (col + 1) / columns_,
               height_ * (row + 1) / rows_};
}

void InputWindow::Paint(std::vector<Colour> colours) {
  {
    std::lock_guard lock(mu_);
    colours_ = std::move(colours);
  }
  OnThread([this] { Draw(); });
}

void InputWindow::MapAndFocus() {
  OnThread([this] { XMapRaised(dpy_, window_); });
  {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [this] { return mapped_; });
  }
  // Focus needs a viewable window; drawing now puts the blocks up without waiting for Expose.
  OnThread([this] {
    XSetInputFocus(dpy_, window_, RevertToPointerRoot, CurrentTime);
    Draw();
  });
}

std::vector<InputWindow::Button> InputWindow::Buttons(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // On timeout the list may hold fewer than n items, and it holds everything recorded since
  // construction.
  changed_.wait_for(lock, timeout, [&] { return buttons_.size() >= n; });
  return buttons_;
}

std::vector<unsigned long> InputWindow::Keys(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  changed_.wait_for(lock, timeout, [&] { return keys_.size() >= n; });
  return keys_;
}

void InputWindow::OnThread(std::function<void()> work) {
  std::unique_lock lock(mu_);
  work_.push_back(std::move(work));
  // Loop runs items in queue order and adds their count to work_done_, so reaching this ticket
  // means this item has run.
  uint64_t ticket = ++work_queued_;
  changed_.wait(lock, [&] { return work_done_ >= ticket; });
}

void InputWindow::Draw() {
  std::vector<Colour> colours;
  {
    std::lock_guard lock(mu_);
    colours = colours_;
  }
  Visual* visual = DefaultVisual(dpy_, DefaultScreen(dpy_));
  GC gc = XCreateGC(dpy_, window_, 0, nullptr);
  for (int i = 0; i < columns_ * rows_ && i < int(colours.size()); ++i) {
    const Colour& c = colours[size_t(i)];
    XSetForeground(dpy_, gc,
                   ChannelBits(c.r, visual->red_mask) | ChannelBits(c.g, visual->green_mask) |
                       ChannelBits(c.b, visual->blue_mask));
    Block b = BlockAt(i);
    XFillRectangle(dpy_, window_, gc, b.x0, b.y0, unsigned(b.x1 - b.x0), unsigned(b.y1 - b.y0));
  }
  XFreeGC(dpy_, gc);
}

void InputWindow::Handle(void* event) {
  XEvent& ev = *static_cast<XEvent*>(event);
  if (ev.type == xkb_event_) {
    auto* xkb = reinterpret_cast<XkbEvent*>(&ev);
    if (xkb->any.xkb_type == XkbMapNotify) XkbRefreshKeyboardMapping(&xkb->map);
    return;
  }
  if (ev.type == Expose) {
    // Only the last Expose of a series redraws. Draw locks mu_ itself, so this branch must return
    // before the lock below is taken.
    if (ev.xexpose.count == 0) Draw();
    return;
  }
  std::lock_guard lock(mu_);
  switch (ev.type) {
    case MappingNotify:
      XRefreshKeyboardMapping(&ev.xmapping);
      break;
    case MapNotify:
      mapped_ = true;
      break;
    case ButtonPress:
    case ButtonRelease:
      buttons_.push_back(
          Button{ev.xbutton.button, ev.type == ButtonPress, ev.xbutton.x_root, ev.xbutton.y_root});
      break;
    case KeyPress: {
      char text[16] = {};
      KeySym keysym = NoSymbol;
      // The keysym is looked up as the event is read, so it matches the keymap of that moment.
      XLookupString(&ev.xkey, text, sizeof text, &keysym, nullptr);
      keys_.push_back(keysym);
      break;
    }
    default:
      break;
  }
  changed_.notify_all();
}

void InputWindow::Loop() {
  for (;;) {
    std::vector<std::function<void()>> work;
    {
      std::lock_guard lock(mu_);
      if (stop_) return;
      work.swap(work_);
    }
    // Work runs outside the lock so that items such as Draw can take mu_.
    for (auto& w : work) w();
    if (!work.empty()) {
      // Callers in OnThread are released only after the server has processed the requests this
      // work made.
      XSync(dpy_, False);
      std::lock_guard lock(mu_);
      work_done_ += work.size();
      changed_.notify_all();
    }
    while (XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      Handle(&ev);
    }
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    // The 10 ms cap lets queued work and stop_ be seen while the server is silent.
    poll(&p, 1, 10);
  }
}

}  // namespace testsupport
