/*
 * Plays the source side of an XDND drop over a connection of its own. An unmapped 1×1 window owns
 * XdndSelection and is named in every message. Enter and Position go out at once, and a loop then
 * waits for the target's Status, answers it with Drop, serves the target's requests for
 * text/uri-list, and ends on Finished or at the deadline.
 */
#include "xdnd_source.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>
#include <thread>

namespace testsupport {
namespace {

// Goes in the top byte of the second XdndEnter value.
constexpr long kVersion = 5;

struct Atoms {
  Atom aware, selection, enter, position, status, drop, finished, action_copy, uri_list;
  explicit Atoms(Display* d)
      : aware(XInternAtom(d, "XdndAware", False)),
        selection(XInternAtom(d, "XdndSelection", False)),
        enter(XInternAtom(d, "XdndEnter", False)),
        position(XInternAtom(d, "XdndPosition", False)),
        status(XInternAtom(d, "XdndStatus", False)),
        drop(XInternAtom(d, "XdndDrop", False)),
        finished(XInternAtom(d, "XdndFinished", False)),
        action_copy(XInternAtom(d, "XdndActionCopy", False)),
        uri_list(XInternAtom(d, "text/uri-list", False)) {}
};

void Send(Display* d, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = d;
  e.xclient.window = target;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(d, target, False, NoEventMask, &e);
  XFlush(d);
}

std::string UriList(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& p : paths) out += "file://" + p + "\r\n";
  return out;
}

}  // namespace

bool DropFiles(const std::string& display, unsigned long target,
               const std::vector<std::string>& paths, int x, int y,
               std::chrono::milliseconds timeout, std::string* why) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) {
    *why = "cannot open display " + display;
    return false;
  }
  Atoms a(d);
  Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, a.selection, source, CurrentTime);
  // The third value is the first offered type; text/uri-list is the only type offered.
  Send(d, target, a.enter, long(source), kVersion << 24, long(a.uri_list), 0, 0);
  // The pointer's root position is packed with x in the high 16 bits and y in the low: (100, 200)
  // gives 100 << 16 | 200.
  Send(d, target, a.position, long(source), 0, (long(x) << 16) | long(y), CurrentTime,
       long(a.action_copy));

  enum { waitingStatus, waitingFinish } step = waitingStatus;
  bool done = false;
  const std::string uris = UriList(paths);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    if (XPending(d) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    // Only the first Status received while waiting counts, so a repeated Status does not send a
    // second Drop. Bit 0 of its second value is the accept flag.
    if (e.type == ClientMessage && e.xclient.message_type == a.status && step == waitingStatus) {
      if ((e.xclient.data.l[1] & 1) == 0) {
        *why = "the target refused the drop";
        break;
      }
      Send(d, target, a.drop, long(source), 0, CurrentTime, 0, 0);
      step = waitingFinish;
    } else if (e.type == SelectionRequest) {
      // The target asks for the dropped data.
      XSelectionRequestEvent& r = e.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.display = d;
      reply.xselection.requestor = r.requestor;
      reply.xselection.selection = r.selection;
      reply.xselection.target = r.target;
      reply.xselection.time = r.time;
      reply.xselection.property = None;
      // Any other target is answered with property None, which is the refusal a selection owner
      // gives.
      if (r.target == a.uri_list) {
        XChangeProperty(d, r.requestor, r.property, a.uri_list, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uris.data()), int(uris.size()));
        reply.xselection.property = r.property;
      }
      XSendEvent(d, r.requestor, False, NoEventMask, &reply);
      XFlush(d);
    } else if (e.type == ClientMessage && e.xclient.message_type == a.finished) {
      done = true;
    }
  }
  // why keeps the refusal message when there was one; otherwise it names the step that ran out of
  // time.
  if (!done && why->empty()) {
    *why = step == waitingStatus ? "no XdndStatus from the target" : "no XdndFinished";
  }
  XDestroyWindow(d, source);
  XCloseDisplay(d);
  return done;
}

}  // namespace testsupport
