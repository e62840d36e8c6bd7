#include "remoteinput/inject_x11.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "base/log.h"
#include "screen/x11_errors.h"

// Last: Xlib's macros (Status, Bool) clash with names in the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace remoteinput {
namespace {

using Clock = std::chrono::steady_clock;
using DisplayPtr = std::unique_ptr<Display, screen::x11::DisplayCloser>;

// A receiver looks a key up when it handles the event, possibly some time after the press; if the
// keycode has lost the character by then, the key is lost. Restoring after 100 ms lost keys of
// receivers that lagged under load, so a lent keycode is given to another character no sooner than
// kMinHold after its last press, and gets its old keysyms back after kRestoreAfter without use.
constexpr auto kMinHold = std::chrono::milliseconds(250);
constexpr auto kRestoreAfter = std::chrono::seconds(2);
constexpr int kMaxSpareKeycodes = 16;

KeySym VirtualKeyToKeysym(uint16_t vk) {
  switch (vk) {
    case 0x08:
      return XK_BackSpace;
    case 0x09:
      return XK_Tab;
    case 0x0D:
      return XK_Return;
    case 0x1B:
      return XK_Escape;
    case 0x20:
      return XK_space;
    case 0x21:
      return XK_Prior;
    case 0x22:
      return XK_Next;
    case 0x23:
      return XK_End;
    case 0x24:
      return XK_Home;
    case 0x25:
      return XK_Left;
    case 0x26:
      return XK_Up;
    case 0x27:
      return XK_Right;
    case 0x28:
      return XK_Down;
    case 0x2E:
      return XK_Delete;
    default:
      return NoSymbol;
  }
}

// Latin-1 characters have keysyms of their own value; every other character has the Unicode
// keysym 0x01000000 + code point.
KeySym CharacterKeysym(char32_t c) {
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return KeySym(c);
  return KeySym(0x01000000u | c);
}

// Whole clicks in `amount` plus what was left over from earlier amounts in the same direction.
class WheelAccumulator {
 public:
  // Clicks to send now (negative: the other direction).
  int Add(int32_t amount) {
    if ((amount > 0) != (rest_ > 0)) rest_ = 0;  // a change of direction drops the remainder
    rest_ += amount;
    int clicks = rest_ / kWheelDelta;
    rest_ -= clicks * kWheelDelta;
    return clicks;
  }

 private:
  int rest_ = 0;
};

// A keycode lent to characters, with the keysyms it had before.
struct SpareKeycode {
  KeyCode code = 0;
  std::vector<KeySym> original;
  KeySym current = NoSymbol;  // the character's keysym while lent
  Clock::time_point last_press;
};

class X11Injector final : public Injector {
 public:
  explicit X11Injector(std::string display_name)
      : display_name_(std::move(display_name)), restorer_([this] { RestoreLoop(); }) {}

  ~X11Injector() override {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    wake_.notify_all();
    restorer_.join();
    std::lock_guard lock(mu_);
    if (dpy_) {
      for (SpareKeycode& spare : spares_) Restore(spare);
      XFlush(dpy_.get());
    }
  }

  void SetCursorPos(int x, int y) override {
    std::lock_guard lock(mu_);
    if (!Connect()) return;
    XTestFakeMotionEvent(dpy_.get(), DefaultScreen(dpy_.get()), x, y, CurrentTime);
    XFlush(dpy_.get());
  }

  void MouseEvent(uint32_t flags, int32_t data) override {
    std::lock_guard lock(mu_);
    if (!Connect()) return;
    static constexpr struct {
      uint32_t flag;
      unsigned button;
      bool press;
    } kButtons[] = {{kMouseLeftDown, 1, true},   {kMouseLeftUp, 1, false},
                    {kMouseRightDown, 3, true},  {kMouseRightUp, 3, false},
                    {kMouseMiddleDown, 2, true}, {kMouseMiddleUp, 2, false}};
    for (const auto& b : kButtons) {
      if (flags & b.flag) XTestFakeButtonEvent(dpy_.get(), b.button, b.press, CurrentTime);
    }
    if (flags & kMouseWheel) Clicks(vertical_.Add(data), 4, 5);
    if (flags & kMouseHWheel) Clicks(horizontal_.Add(data), 7, 6);
    XFlush(dpy_.get());
  }

  void TapVirtualKey(uint16_t vk) override {
    KeySym keysym = VirtualKeyToKeysym(vk);
    if (keysym == NoSymbol) return;
    std::unique_lock lock(mu_);
    if (!Connect()) return;
    // The special keys sit on the same keycode in every layout and group.
    KeyCode code = XKeysymToKeycode(dpy_.get(), keysym);
    if (code != 0) {
      Tap(code);
    } else {
      TypeKeysym(lock, keysym);
    }
  }

  void TypeCharacter(char32_t c) override {
    std::unique_lock lock(mu_);
    if (!Connect()) return;
    // Always through a spare keycode: the keycode that shows a character in the first layout may
    // type another one in the layout in use, or need Shift.
    TypeKeysym(lock, CharacterKeysym(c));
  }

 private:
  // Opens the connection and finds the spare keycodes, once; logs the first failure. Holds mu_.
  bool Connect() {
    // A toolkit may have put Xlib's default handler back, which ends the process on any error.
    screen::x11::Arm();
    if (dpy_) return true;
    Display* dpy = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
    if (dpy == nullptr) {
      LogOnce(std::string("remoteinput: нет доступа к дисплею X11 ") +
              XDisplayName(display_name_.c_str()));
      return false;
    }
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy, &event_base, &error_base, &major, &minor)) {
      XCloseDisplay(dpy);
      LogOnce("remoteinput: на дисплее X11 нет расширения XTEST");
      return false;
    }
    screen::x11::Register(dpy);
    dpy_.reset(dpy);
    FindSpareKeycodes();
    return true;
  }

  void LogOnce(const std::string& line) {
    if (logged_) return;
    logged_ = true;
    base::Log(line);
  }

  // Keycodes without any keysym, from the top of the range; the last keycode when there are none.
  void FindSpareKeycodes() {
    int min = 0, max = 0;
    XDisplayKeycodes(dpy_.get(), &min, &max);
    KeySym* map = XGetKeyboardMapping(dpy_.get(), KeyCode(min), max - min + 1, &per_keycode_);
    auto syms_of = [&](int code) { return map + size_t(code - min) * size_t(per_keycode_); };
    for (int code = max; code >= min && int(spares_.size()) < kMaxSpareKeycodes; --code) {
      const KeySym* syms = syms_of(code);
      if (std::all_of(syms, syms + per_keycode_, [](KeySym k) { return k == NoSymbol; })) {
        spares_.push_back({KeyCode(code), std::vector<KeySym>(syms, syms + per_keycode_)});
      }
    }
    if (spares_.empty() && max >= min) {
      spares_.push_back(
          {KeyCode(max), std::vector<KeySym>(syms_of(max), syms_of(max) + per_keycode_)});
    }
    XFree(map);
  }

  void Tap(KeyCode code) {
    XTestFakeKeyEvent(dpy_.get(), code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_.get(), code, False, CurrentTime);
    XFlush(dpy_.get());
  }

  void Clicks(int clicks, unsigned positive_button, unsigned negative_button) {
    unsigned button = clicks > 0 ? positive_button : negative_button;
    for (int i = 0; i < std::abs(clicks); ++i) {
      XTestFakeButtonEvent(dpy_.get(), button, True, CurrentTime);
      XTestFakeButtonEvent(dpy_.get(), button, False, CurrentTime);
    }
  }

  // Types `keysym` on a spare keycode. Waits (without the lock) only when every spare keycode
  // holds a character pressed less than kMinHold ago.
  void TypeKeysym(std::unique_lock<std::mutex>& lock, KeySym keysym) {
    SpareKeycode* slot = nullptr;
    while (slot == nullptr) {
      if (stopping_ || spares_.empty()) return;
      slot = FindSlot(keysym);
      if (slot == nullptr) {
        auto oldest = std::min_element(spares_.begin(), spares_.end(), [](auto& a, auto& b) {
          return a.last_press < b.last_press;
        });
        wake_.wait_until(lock, oldest->last_press + kMinHold);
      }
    }
    if (slot->current != keysym) {
      std::vector<KeySym> syms(size_t(per_keycode_), keysym);  // the same on every level
      XChangeKeyboardMapping(dpy_.get(), slot->code, per_keycode_, syms.data(), 1);
      slot->current = keysym;
    }
    Tap(slot->code);
    slot->last_press = Clock::now();
    wake_.notify_all();
  }

  // The spare keycode that already carries `keysym`, else a free one, else the least recently
  // pressed one if it was pressed at least kMinHold ago.
  SpareKeycode* FindSlot(KeySym keysym) {
    for (SpareKeycode& s : spares_) {
      if (s.current == keysym) return &s;
    }
    for (SpareKeycode& s : spares_) {
      if (s.current == NoSymbol) return &s;
    }
    auto oldest = std::min_element(spares_.begin(), spares_.end(),
                                   [](auto& a, auto& b) { return a.last_press < b.last_press; });
    return oldest->last_press + kMinHold <= Clock::now() ? &*oldest : nullptr;
  }

  void Restore(SpareKeycode& spare) {
    if (spare.current == NoSymbol) return;
    XChangeKeyboardMapping(dpy_.get(), spare.code, per_keycode_, spare.original.data(), 1);
    spare.current = NoSymbol;
  }

  // Gives lent keycodes their keysyms back once their time is up.
  void RestoreLoop() {
    std::unique_lock lock(mu_);
    while (!stopping_) {
      auto next = Clock::time_point::max();
      bool restored = false;
      for (SpareKeycode& spare : spares_) {
        if (spare.current == NoSymbol) continue;
        if (spare.last_press + kRestoreAfter <= Clock::now()) {
          Restore(spare);
          restored = true;
        } else {
          next = std::min(next, spare.last_press + kRestoreAfter);
        }
      }
      if (restored) {
        XFlush(dpy_.get());
        wake_.notify_all();
      }
      if (next == Clock::time_point::max()) {
        wake_.wait(lock);
      } else {
        wake_.wait_until(lock, next);
      }
    }
  }

  const std::string display_name_;
  std::mutex mu_;  // guards everything below and every request on the connection
  std::condition_variable wake_;
  bool stopping_ = false;
  bool logged_ = false;
  DisplayPtr dpy_;
  int per_keycode_ = 0;
  std::vector<SpareKeycode> spares_;
  WheelAccumulator vertical_, horizontal_;
  std::thread restorer_;  // last: starts after the members it uses
};

}  // namespace

std::unique_ptr<Injector> NewX11Injector(std::string display_name) {
  return std::make_unique<X11Injector>(std::move(display_name));
}

std::unique_ptr<Injector> NewPlatformInjector() {
  return NewX11Injector("");
}

}  // namespace remoteinput
