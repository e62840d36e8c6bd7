// One installed copy of the real velmira program, as a person has it: the built executable copied
// into a folder of its own (where it keeps config.json and its other files), its own home folder
// (Downloads, the data-protection key), and its own Xvfb display, on which the test moves the
// pointer, clicks and types with xdotool and reads the screen back.
//
// The test learns where the window's controls are, what its status line says and which dialogs
// are open from the file the program writes when $VELMIRA_TEST_CONTROLS is set (ui/control_dump.h):
// the window lives in another process, so there is no other way in short of reading text out of
// screenshots.
//
// Use from the test's thread only.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "screen/capturer.h"
#include "screen/image.h"
#include "temp_dir.h"
#include "x11/xvfb.h"

namespace e2e {

// A place on the root window, in pixels.
struct Place {
  int x = 0, y = 0, w = 0, h = 0;
  int cx() const { return x + w / 2; }
  int cy() const { return y + h / 2; }
};

// What the window showed in its last frame.
struct WindowView {
  Place window;
  std::string status;
  struct Dialog {
    std::string title, text;
  };
  std::vector<Dialog> dialogs;  // the one on top last
  std::map<std::string, Place> controls;
  struct Slot {
    std::string label;
    Place card;
  };
  std::vector<Slot> slots;

  std::optional<Place> Control(const std::string& name) const;
  bool HasDialog(const std::string& title) const;
};

struct RGB {
  int r = 0, g = 0, b = 0;
};
// The pixel at (x, y) of a grabbed image; (-1, -1, -1) outside it.
RGB PixelAt(const screen::RGBAImage& img, int x, int y);
// Every channel within `tolerance`.
bool Near(RGB a, RGB b, int tolerance);
std::string Describe(RGB c);

class ProgramCopy {
 public:
  struct Options {
    std::string name;  // for messages and screenshot names: "A", "B"
    std::string peer_id;
    std::string signaling_url;
    int screen_width = 1280, screen_height = 720;
    // Programs the copy finds in $PATH (the stand-in file dialog); empty: none at all.
    std::string tools_dir;
  };

  explicit ProgramCopy(Options options);
  ~ProgramCopy();
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;

  // Starts the program and waits until its window is up and its status says the signaling server
  // took it in. False (with the reason added as a test failure) when that does not happen.
  bool Start();
  // Closes the window as a window manager's close button does; true when the program then ended
  // by itself with status 0.
  bool Close();
  // Moves and resizes the window as a person dragging its corner would, and waits until the
  // window has been drawn at that size.
  bool PlaceWindow(int x, int y, int width, int height);

  const std::string& name() const { return options_.name; }
  // The running program, for looking at it in /proc; -1 before Start.
  pid_t pid() const { return process_ ? process_->pid() : -1; }
  const std::string& display() const { return xvfb_.display(); }
  // The program's top-level window, once Start has found it.
  unsigned long window_id() const { return window_id_; }
  std::string DataFile(const std::string& name) const { return data_.File(name); }
  std::string HomeFile(const std::string& name) const { return home_.File(name); }
  // The program's startup log so far.
  std::string Log() const;
  // Every thread's stack of the running program (gdb), for a failure that finds it hung.
  std::string Stacks() const;

  // The window's last frame; nothing before the first one.
  std::optional<WindowView> View() const;
  // Waits up to `limit` for a frame that `done` accepts and returns it.
  std::optional<WindowView> WaitView(const std::function<bool(const WindowView&)>& done,
                                     std::chrono::milliseconds limit);
  // Waits for what `find` picks out of the window to be drawn in the same place in two frames a
  // moment apart (a dialog settles its size in its first frames, the strip moves what is below it
  // when it fills).
  std::optional<Place> SettledPlace(
      const std::function<std::optional<Place>(const WindowView&)>& find,
      std::chrono::milliseconds limit);
  // SettledPlace of control `name`.
  std::optional<Place> SettledControl(const std::string& name, std::chrono::milliseconds limit);

  // Runs xdotool on this display; a failure is added to the test's failures.
  void Xdotool(std::vector<std::string> args);
  // Runs a program (absolute path) on this display and returns whether it ended with status 0.
  bool Tool(std::vector<std::string> argv);
  void MoveTo(int x, int y);
  // Moves to the middle of control `name`, once it is drawn in one place, and clicks button 1;
  // false when there is no such control.
  bool Click(const std::string& name);
  void ClickAt(int x, int y);

  // The pixels of the whole display: image coordinates are root-window coordinates.
  screen::RGBAImage Grab();
  // Saves the whole display as <prefix>_<name>.png in the screenshot folder.
  void Screenshot(const std::string& name);
  // Where screenshots go: $VELMIRA_UI_SCREENSHOTS when set, else a folder of the build.
  static std::string ScreenshotDir();

 private:
  Options options_;
  testsupport::TempDir data_, home_, tmp_, no_tools_;
  testsupport::Xvfb xvfb_;
  std::unique_ptr<screen::Capturer> capturer_;
  std::unique_ptr<testsupport::ChildProcess> process_;
  unsigned long window_id_ = 0;
  int starts_ = 0;
};

}  // namespace e2e
