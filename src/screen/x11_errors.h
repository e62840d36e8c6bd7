// X protocol errors of the program's own X connections (capture and input injection) as values.
//
// Xlib reports protocol errors through one process-wide handler whose default ends the process.
// A connection registered here has its errors recorded instead; errors of every other connection
// (the window's toolkit) still go to the handler that was installed before. The handler is
// (re)installed by Arm(), because a toolkit may reset it to the default at any time.
#pragma once

#include <string>

// Xlib's own declaration, repeated so that this header does not pull in Xlib's macros (Status,
// Bool, None) where they clash with the program's names.
typedef struct _XDisplay Display;

namespace screen::x11 {

// Records the errors of `dpy` from now on, until Unregister. Any thread.
void Register(Display* dpy);
void Unregister(Display* dpy);

// Makes sure the recording handler is the installed one. Call before requests that may fail.
void Arm();

// The text of the first error recorded for `dpy` since the last call ("" when none), and forgets
// it. With `sync`, first waits for the server to process every request sent so far; without, only
// errors of requests whose replies have arrived are certain to be there. The caller holds the
// connection's own lock.
std::string TakeError(Display* dpy, bool sync = true);

// Owns a Display connection: registered while open, closed on destruction.
struct DisplayCloser {
  void operator()(Display* dpy) const;
};

}  // namespace screen::x11
