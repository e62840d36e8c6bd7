// A window of a test's own that covers a whole X display, painted as a grid of coloured blocks,
// and that records what arrives in it: button presses and releases with the pointer's place, and
// the keysym of each pressed key, looked up the moment its event is read as an application does
// (so a character on a keycode that is borrowed for a moment is still seen). A test puts it on a
// display where another program acts (input injected from afar) and reads what happened there.
//
// The window has an X connection and a thread of its own, which do all of its X work; every method
// may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _XDisplay;

namespace testsupport {

class InputWindow {
 public:
  struct Colour {
    uint8_t r = 0, g = 0, b = 0;
  };
  struct Button {
    unsigned button = 0;
    bool press = false;  // false: release
    int x = 0, y = 0;    // the pointer on the root window
  };
  struct Block {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // root-window pixels, maximum exclusive
    int cx() const { return (x0 + x1) / 2; }
    int cy() const { return (y0 + y1) / 2; }
  };

  // Opens `display`, maps the window raised over everything with the keyboard focus, painted as
  // `columns` × `rows` blocks in `colours` (row by row), and returns once it is on the screen.
  // Throws std::runtime_error when the display cannot be opened.
  InputWindow(const std::string& display, int columns, int rows, std::vector<Colour> colours);
  ~InputWindow();
  InputWindow(const InputWindow&) = delete;
  InputWindow& operator=(const InputWindow&) = delete;

  // Block `i`, counted row by row.
  Block BlockAt(int i) const;

  // Paints the blocks in new colours; returns once the server has drawn them.
  void Paint(std::vector<Colour> colours);

  // What has arrived so far, after waiting up to `timeout` for at least `n` items.
  std::vector<Button> Buttons(size_t n, std::chrono::milliseconds timeout);
  std::vector<unsigned long> Keys(size_t n, std::chrono::milliseconds timeout);

 private:
  void Loop();
  // Runs `work` on the window's thread and waits for it (and an XSync after it).
  void OnThread(std::function<void()> work);
  void MapAndFocus();
  void Draw();
  void Handle(void* event);

  _XDisplay* dpy_ = nullptr;
  unsigned long window_ = 0;
  int width_ = 0, height_ = 0;
  int columns_, rows_;
  int xkb_event_ = -1;

  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Colour> colours_;               // guarded by mu_
  std::vector<std::function<void()>> work_;   // guarded by mu_
  uint64_t work_done_ = 0, work_queued_ = 0;  // guarded by mu_
  bool stop_ = false;                         // guarded by mu_
  bool mapped_ = false;                       // guarded by mu_
  std::vector<Button> buttons_;               // guarded by mu_
  std::vector<unsigned long> keys_;           // guarded by mu_
  std::thread thread_;
};

}  // namespace testsupport
