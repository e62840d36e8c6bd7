// A top-level window of the test's own for the capture and input tests: it runs on a thread of its
// own with its message loop, paints rectangles of known colours, and records the mouse and
// keyboard messages it receives. Under Wine the screen capture sees only what Wine itself draws,
// so the tests look at this window rather than at a desktop.
//
// Any thread may call the methods; the window goes away with the object.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct Colour {
  uint8_t r, g, b;
  bool operator==(const Colour&) const = default;
};

// A filled rectangle in client coordinates.
struct Patch {
  RECT rect;
  Colour colour;
};

// One input message as the window got it: "move", "ldown", "lup", "rdown", "rup", "mdown", "mup"
// (a, b: client coordinates), "wheel", "hwheel" (a: delta), "key" (a: virtual key of WM_KEYDOWN),
// "char" (a: the UTF-16 unit of WM_CHAR).
struct InputMessage {
  std::string kind;
  int a = 0, b = 0;
  bool operator==(const InputMessage&) const = default;
};
std::string ToString(const InputMessage& m);
void PrintTo(const InputMessage& m, std::ostream* os);  // for googletest's messages

class TestWindow {
 public:
  // A window without frame or caption whose client area is `bounds` (screen coordinates), filled
  // with `background` and then the patches; shown, in front and with the keyboard focus.
  TestWindow(RECT bounds, Colour background, std::vector<Patch> patches);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  bool ok() const { return hwnd_ != nullptr; }
  // Whether the window has painted itself at least once.
  bool WaitPainted(std::chrono::milliseconds timeout);

  std::vector<InputMessage> Messages() const;
  void ClearMessages();
  // Waits until the recorded messages satisfy `done`; false on time-out.
  bool WaitFor(const std::function<bool(const std::vector<InputMessage>&)>& done,
               std::chrono::milliseconds timeout);

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void Run(RECT bounds);
  // Runs inside WM_PAINT, possibly before CreateWindowExW has returned the handle.
  void Paint(HWND hwnd, HDC dc);
  void Record(InputMessage m);

  Colour background_;
  std::vector<Patch> patches_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::vector<InputMessage> messages_;  // guarded by mu_
  bool painted_ = false;                // guarded by mu_
  bool started_ = false;                // guarded by mu_
  HWND hwnd_ = nullptr;                 // set before started_
  std::thread thread_;
};

}  // namespace testsupport
