// Looking at and closing a program's top-level window on an X server, as a window manager would.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace testsupport {

struct WindowFacts {
  unsigned long id = 0;
  int x = 0, y = 0;  // position of the window's top-left corner on the root window
  int width = 0, height = 0;
  bool mapped = false;
  std::string wm_instance, wm_class;  // WM_CLASS
  std::vector<long> icon;             // _NET_WM_ICON: width, height, then ARGB pixels
};

class X11Client {
 public:
  // Connects to `display` (":N"). Throws std::runtime_error when it cannot.
  explicit X11Client(const std::string& display);
  ~X11Client();
  X11Client(const X11Client&) = delete;
  X11Client& operator=(const X11Client&) = delete;

  // Waits up to `timeout` for a mapped top-level window titled `title` (_NET_WM_NAME).
  std::optional<WindowFacts> WaitForWindow(const std::string& title,
                                           std::chrono::milliseconds timeout);
  // Asks the window to close the way a window manager's close button does (WM_DELETE_WINDOW).
  void RequestClose(unsigned long window);

 private:
  std::optional<WindowFacts> Find(const std::string& title);
  std::string Utf8Property(unsigned long window, const char* name);
  _XDisplay* display_ = nullptr;
};

}  // namespace testsupport
