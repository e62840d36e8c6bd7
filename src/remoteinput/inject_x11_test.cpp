// XTest injection against a private Xvfb per test: a test window on its own connection sees the
// pointer, buttons, wheel and typed keys.
#include "remoteinput/inject_x11.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "remoteinput/handle_event.h"
#include "screen/capture_x11.h"
#include "screen/fake_capturer.h"
#include "screen/recording_injector.h"
#include "x11/xvfb.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace remoteinput {
namespace {

using namespace std::chrono_literals;
using inputproto::Event;

// A mapped window over the whole screen with input focus, and a thread that records the buttons
// pressed in it and the keysyms typed into it as they arrive (a key is looked up the moment its
// event is read, as a real application does).
class TestWindow {
 public:
  explicit TestWindow(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    if (dpy_ == nullptr) throw std::runtime_error("cannot open " + display);
    int screen = DefaultScreen(dpy_);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.event_mask = ButtonPressMask | KeyPressMask | StructureNotifyMask;
    window_ =
        XCreateWindow(dpy_, RootWindow(dpy_, screen), 0, 0, unsigned(DisplayWidth(dpy_, screen)),
                      unsigned(DisplayHeight(dpy_, screen)), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWEventMask, &attrs);
    XMapRaised(dpy_, window_);
    for (XEvent ev;;) {  // focus needs a viewable window
      XNextEvent(dpy_, &ev);
      if (ev.type == MapNotify) break;
    }
    XSetInputFocus(dpy_, window_, RevertToParent, CurrentTime);
    // Key lookups go through XKB; a client that uses it learns of keymap changes from XKB's own
    // map events (the core MappingNotify is not sent to it).
    int opcode = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    XkbQueryExtension(dpy_, &opcode, &xkb_event_, &error_base, &major, &minor);
    XkbSelectEvents(dpy_, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
    XSync(dpy_, False);
    reader_ = std::thread([this] { Read(); });
  }

  ~TestWindow() {
    stop_ = true;
    reader_.join();
    XCloseDisplay(dpy_);
  }

  // Waits until `n` buttons (or keys) have arrived, or `timeout` has passed.
  std::vector<unsigned> Buttons(size_t n, std::chrono::milliseconds timeout = 5s) {
    return WaitFor(buttons_, n, timeout);
  }
  std::vector<KeySym> Keys(size_t n) { return WaitFor(keys_, n, 5s); }
  std::string Text() {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  template <class T>
  std::vector<T> WaitFor(const std::vector<T>& v, size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, timeout, [&] { return v.size() >= n; });
    return v;
  }

  void Read() {
    while (!stop_) {
      while (XPending(dpy_) > 0) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        std::lock_guard lock(mu_);
        if (ev.type == xkb_event_) {
          auto* xkb = reinterpret_cast<XkbEvent*>(&ev);
          if (xkb->any.xkb_type == XkbMapNotify) XkbRefreshKeyboardMapping(&xkb->map);
        } else if (ev.type == MappingNotify) {
          XRefreshKeyboardMapping(&ev.xmapping);
        } else if (ev.type == ButtonPress) {
          buttons_.push_back(ev.xbutton.button);
        } else if (ev.type == KeyPress) {
          char buf[16] = {};
          KeySym keysym = NoSymbol;
          int n = XLookupString(&ev.xkey, buf, sizeof buf, &keysym, nullptr);
          keys_.push_back(keysym);
          text_.append(buf, size_t(n));
        }
        changed_.notify_all();
      }
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      poll(&p, 1, 10);
    }
  }

  Display* dpy_;
  Window window_ = 0;
  int xkb_event_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<unsigned> buttons_;
  std::vector<KeySym> keys_;
  std::string text_;
  std::thread reader_;
};

// A private display with the real capturer and injector for it.
struct InjectX11Test : ::testing::Test {
  testsupport::Xvfb xvfb;
  std::unique_ptr<screen::Capturer> capturer = screen::NewX11Capturer(xvfb.display());
  std::unique_ptr<Injector> injector = NewX11Injector(xvfb.display());

  void HandleEvent(const inputproto::Event& ev) {
    remoteinput::HandleEvent({*injector, *capturer}, ev);
  }

  std::pair<int, int> Pointer() {
    Display* dpy = XOpenDisplay(xvfb.display().c_str());
    Window root, child;
    int x = -1, y = -1, wx, wy;
    unsigned mask;
    XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &x, &y, &wx, &wy, &mask);
    XCloseDisplay(dpy);
    return {x, y};
  }

  // Keycodes whose mapping carries `keysym` right now.
  int KeycodesWith(KeySym keysym) {
    Display* dpy = XOpenDisplay(xvfb.display().c_str());
    int min = 0, max = 0, per = 0, found = 0;
    XDisplayKeycodes(dpy, &min, &max);
    KeySym* map = XGetKeyboardMapping(dpy, KeyCode(min), max - min + 1, &per);
    for (int code = 0; code <= max - min; ++code) {
      found += std::count(map + code * per, map + (code + 1) * per, keysym) > 0;
    }
    XFree(map);
    XCloseDisplay(dpy);
    return found;
  }
};

TEST_F(InjectX11Test, MovesThePointer) {
  struct Case {
    double x, y;
    std::pair<int, int> want;
  } cases[] = {{0.5, 0.5, {960, 540}},
               {0, 0, {0, 0}},
               {0.25, 0.75, {480, 810}},
               {-3, 2, {0, 1079}},
               {1, 1, {1919, 1079}}};  // the server keeps it on screen
  for (const Case& c : cases) {
    HandleEvent({.T = "mm", .X = c.x, .Y = c.y});
    EXPECT_EQ(Pointer(), c.want) << c.x << "," << c.y;
  }
}

TEST_F(InjectX11Test, ButtonsAndWheelArriveAsXButtons) {
  TestWindow window(xvfb.display());
  for (int64_t b : {0, 1, 2, 7}) {
    HandleEvent({.T = "md", .X = 0.5, .Y = 0.5, .B = b});
    HandleEvent({.T = "mu", .X = 0.5, .Y = 0.5, .B = b});
  }
  HandleEvent({.T = "wh", .X = 0.5, .Y = 0.5, .Dy = 120});
  HandleEvent({.T = "wh", .X = 0.5, .Y = 0.5, .Dy = -240});
  HandleEvent({.T = "wh", .X = 0.5, .Y = 0.5, .Dx = 120});
  HandleEvent({.T = "wh", .X = 0.5, .Y = 0.5, .Dx = -120});
  // Half notches add up to one click.
  HandleEvent({.T = "wh", .X = 0.5, .Y = 0.5, .Dy = 60});
  HandleEvent({.T = "wh", .X = 0.5, .Y = 0.5, .Dy = 60});
  std::vector<unsigned> want = {1, 3, 2, 4, 5, 5, 7, 6, 4};
  EXPECT_EQ(window.Buttons(want.size()), want);
  EXPECT_EQ(Pointer(), (std::pair{960, 540}));
}

TEST_F(InjectX11Test, LargeWheelAmountIsClamped) {
  TestWindow window(xvfb.display());
  HandleEvent({.T = "wh", .Dy = -100000});
  std::vector<unsigned> buttons = window.Buttons(273);
  // 32767 units are 273 whole notches.
  EXPECT_EQ(buttons, std::vector<unsigned>(273, 5));
  EXPECT_EQ(window.Buttons(274, 300ms).size(), 273u);  // and no more
}

TEST_F(InjectX11Test, TypesCharactersAndSpecialKeys) {
  TestWindow window(xvfb.display());
  HandleEvent({.T = "kr", .R = 0x044F});  // я
  HandleEvent({.T = "kk", .KeyName = "Enter"});
  HandleEvent({.T = "kr", .R = 'A'});
  HandleEvent({.T = "kr", .R = 0x1F600});  // beyond the Basic Multilingual Plane, typed whole
  HandleEvent({.T = "kk", .KeyName = "BackSpace"});
  HandleEvent({.T = "kk", .KeyName = "F5"});  // not a special key: nothing
  HandleEvent({.T = "kr", .R = 'z'});
  std::vector<KeySym> want = {0x0100044F, XK_Return, XK_A, 0x0101F600, XK_BackSpace, XK_z};
  EXPECT_EQ(window.Keys(want.size()), want);
  EXPECT_EQ(window.Text(), "\rA\bz");
}

TEST_F(InjectX11Test, FastTypingUsesEverySpareKeycodeAndLosesNothing) {
  TestWindow window(xvfb.display());
  std::u32string text = U"съешь же ещё этих мягких булок";
  std::vector<KeySym> want;
  for (char32_t c : text) {
    HandleEvent({.T = "kr", .R = int32_t(c)});
    want.push_back(c == U' ' ? XK_space : KeySym(0x01000000 | c));
  }
  EXPECT_EQ(window.Keys(want.size()), want);
  EXPECT_EQ(KeycodesWith(0x01000000 | U'ё'), 1);
  // Every borrowed keycode gets its old mapping back 2 s after its last use.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(KeycodesWith(0x01000000 | U'ё'), 0);
  EXPECT_EQ(KeycodesWith(0x01000000 | U'я'), 0);
}

TEST(InjectX11, MappingIsRestoredWhenTheInjectorGoesAway) {
  testsupport::Xvfb xvfb;
  auto injector = NewX11Injector(xvfb.display());
  injector->TypeCharacter(U'ж');
  injector.reset();
  Display* dpy = XOpenDisplay(xvfb.display().c_str());
  EXPECT_EQ(XKeysymToKeycode(dpy, 0x01000000 | U'ж'), 0);
  XCloseDisplay(dpy);
}

TEST(InjectX11, UnreachableDisplayIsLoggedOnceAndEventsDropped) {
  auto injector = NewX11Injector(":65001");
  base::LogCapture log;
  injector->SetCursorPos(1, 1);
  injector->TypeCharacter(U'a');
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"remoteinput: нет доступа к дисплею X11 :65001"});
}

}  // namespace
}  // namespace remoteinput
