/*
 * Inspects the top-level windows of an X display over one connection. Find walks the root's
 * children and keeps the first viewable one whose _NET_WM_NAME equals the title, reading its
 * place, size, WM_CLASS and icon. WaitForWindow retries Find every 50 ms until the deadline.
 * RequestClose sends the close message that a window manager's button would.
 */
#include "x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdexcept>
#include <thread>

namespace testsupport {

X11Client::X11Client(const std::string& display) {
  display_ = XOpenDisplay(display.c_str());
  if (display_ == nullptr) throw std::runtime_error("cannot open display " + display);
}

X11Client::~X11Client() {
  XCloseDisplay(display_);
}

std::string X11Client::Utf8Property(unsigned long window, const char* name) {
  Atom prop = XInternAtom(display_, name, False);
  Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  // The length is in 32-bit units, so up to 4096 bytes are read; a missing property, or one of
  // another type, yields an empty string.
  if (XGetWindowProperty(display_, window, prop, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    if (type == utf8 && format == 8) out.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return out;
}

std::optional<WindowFacts> X11Client::Find(const std::string& title) {
  Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
  unsigned int n = 0;
  // Only the root's direct children are examined, in the stacking order XQueryTree returns, bottom
  // first.
  if (!XQueryTree(display_, root, &root, &parent, &children, &n)) return std::nullopt;
  std::optional<WindowFacts> found;
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes attrs;
    if (Utf8Property(children[i], "_NET_WM_NAME") != title ||
        !XGetWindowAttributes(display_, children[i], &attrs) || attrs.map_state != IsViewable) {
      continue;
    }
    WindowFacts f;
    f.id = children[i];
    Window child = 0;
    // Gives the window's origin in root coordinates, whereas the attributes' x and y are relative
    // to its parent.
    XTranslateCoordinates(display_, children[i], root, 0, 0, &f.x, &f.y, &child);
    f.width = attrs.width;
    f.height = attrs.height;
    f.mapped = true;
    XClassHint hint{};
    if (XGetClassHint(display_, children[i], &hint)) {
      f.wm_instance = hint.res_name != nullptr ? hint.res_name : "";
      f.wm_class = hint.res_class != nullptr ? hint.res_class : "";
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    Atom icon = XInternAtom(display_, "_NET_WM_ICON", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is in 32-bit units and leaves room for a large icon set; count comes back as the
    // number of values.
    if (XGetWindowProperty(display_, children[i], icon, 0, 1 << 20, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
      // Xlib hands 32-bit properties over as longs.
      const long* values = reinterpret_cast<const long*>(data);
      f.icon.assign(values, values + count);
      XFree(data);
    }
    found = f;
  }
  if (children != nullptr) XFree(children);
  return found;
}

std::optional<WindowFacts> X11Client::WaitForWindow(const std::string& title,
                                                    std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // At least one Find runs even with a zero timeout.
    if (auto f = Find(title)) return f;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void X11Client::RequestClose(unsigned long window) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  // WM_PROTOCOLS with WM_DELETE_WINDOW in the first slot is the ICCCM close request; a zero event
  // mask delivers it to the client that created the window.
  ev.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &ev);
  XFlush(display_);
}

}  // namespace testsupport
