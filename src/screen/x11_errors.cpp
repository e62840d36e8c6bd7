/*
 * Keeps a process-wide, mutex-guarded map from registered connections to the first X error text
 * seen since the last TakeError. RecordError, installed by Arm, fills the slot of a registered
 * display and passes other displays' errors to the handler it replaced. DisplayCloser unregisters
 * a connection before closing it.
 */
#include "screen/x11_errors.h"

#include <X11/Xlib.h>
#include <fmt/format.h>

#include <map>
#include <mutex>
#include <utility>

namespace screen::x11 {
namespace {

struct Registry {
  std::mutex mu;
  std::map<Display*, std::string> first_error;  // "" while no error is pending
  XErrorHandler previous = nullptr;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // used by the handler until the process ends
  return *registry;
}

int RecordError(Display* dpy, XErrorEvent* ev) {
  Registry& reg = TheRegistry();
  XErrorHandler previous;
  {
    std::lock_guard lock(reg.mu);
    auto it = reg.first_error.find(dpy);
    if (it != reg.first_error.end()) {
      // Only the first error is kept; later ones are dropped until TakeError empties the slot.
      if (it->second.empty()) {
        // XGetErrorText reads the local error database only: allowed inside the handler.
        char text[256] = {};
        XGetErrorText(dpy, ev->error_code, text, sizeof text);
        it->second = fmt::format("X error {} ({}) of request {}.{}", int(ev->error_code), text,
                                 int(ev->request_code), int(ev->minor_code));
      }
      return 0;
    }
    previous = reg.previous;
  }
  return previous != nullptr ? previous(dpy, ev) : 0;
}

}  // namespace

void Register(Display* dpy) {
  Registry& reg = TheRegistry();
  std::lock_guard lock(reg.mu);
  reg.first_error[dpy] = "";
}

void Unregister(Display* dpy) {
  Registry& reg = TheRegistry();
  std::lock_guard lock(reg.mu);
  reg.first_error.erase(dpy);
}

void Arm() {
  Registry& reg = TheRegistry();
  std::lock_guard lock(reg.mu);
  XErrorHandler old = XSetErrorHandler(RecordError);
  // RecordError is never stored as previous, so calling Arm again cannot make it forward to itself
  // in a loop.
  if (old != RecordError) reg.previous = old;
}

std::string TakeError(Display* dpy, bool sync) {
  if (sync) XSync(dpy, False);
  Registry& reg = TheRegistry();
  std::lock_guard lock(reg.mu);
  auto it = reg.first_error.find(dpy);
  if (it == reg.first_error.end()) return "";
  // Returns the text and resets the slot to "" while the display stays registered.
  return std::exchange(it->second, "");
}

void DisplayCloser::operator()(Display* dpy) const {
  if (dpy == nullptr) return;
  // The map never keeps a closed connection, whose address a later Display could reuse.
  Unregister(dpy);
  XCloseDisplay(dpy);
}

}  // namespace screen::x11
