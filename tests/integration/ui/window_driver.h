// RunAppWith in this process with a fake session, on an Xvfb display of the test's own; a driver
// thread moves the pointer, clicks and types with xdotool and reads the screen back, as a person
// at the computer would. The data files go to a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "fake_session.h"
#include "screen/image.h"
#include "session/session_ui.h"
#include "temp_dir.h"
#include "ui/main_window.h"
#include "ui/ui_thread.h"
#include "xvfb_display.h"

namespace testsupport {

class WindowDriver : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  ProcessResult Tool(std::vector<std::string> argv);
  void Xdotool(std::vector<std::string> args);
  // Where control `name` of the running window was drawn in its last frame, on the root window.
  std::optional<ui::ControlRect> OnScreen(const std::string& control);
  // The top-left corner of the window's content on the root window.
  std::pair<int, int> WindowOrigin();
  // Moves the pointer to (x, y) of the root window and waits for the window to take it in.
  void MoveTo(int x, int y);
  // Clicks the middle of a control of the running window.
  void Click(const std::string& control);
  // The root window's pixels in `area`.
  screen::RGBAImage Grab(screen::Rect area);
  // Saves the whole screen as `name`.png in $VELMIRA_UI_SCREENSHOTS when that is set.
  void Screenshot(const std::string& name);

  template <class T>
  T OnUi(std::function<T(ui::MainWindowState&)> read) {
    T value{};
    ui::PostAndWait([&] { value = read(*ui::testing::RunningWindowState()); });
    return value;
  }
  static bool WaitFor(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(15));

  // Runs the window on this thread while `drive` runs on another; closes the window afterwards.
  void RunWindow(const std::function<void()>& drive);

  TempDir data_, home_;
  XvfbDisplay display_{1280, 800};
  std::string peer_id_;
  session::SessionUi* session_ui_ = nullptr;  // what the window handed the session
  std::shared_ptr<FakeSession> session_ = std::make_shared<FakeSession>();
};

}  // namespace testsupport
