// X protocol errors of the program's own X connections (capture and input injection) as values.
//
// Xlib reports protocol errors through one process-wide handler whose default ends the process.
// A connection registered here has its errors recorded instead; errors of every other connection
// (the window's toolkit) still go to the handler that was installed before. The handler is
// (re)installed by Arm(), because a toolkit may reset it to the default at any time.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace screen::x11 {

// Records the errors of `dpy` from now on, until Unregister. Any thread.
void Register(Display* dpy);
void Unregister(Display* dpy);

// Makes sure the recording handler is the installed one. Call before requests that may fail.
void Arm();

// XSync(dpy), then the text of the first error recorded for `dpy` since the last call ("" when
// none), and forgets it. The caller holds the connection's own lock.
std::string TakeError(Display* dpy);

// Owns a Display connection: registered while open, closed on destruction.
struct DisplayCloser {
  void operator()(Display* dpy) const;
};

}  // namespace screen::x11
