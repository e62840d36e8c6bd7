// Shared by the tests of the window's handlers: each test has its own data folder (a pretended
// executable path), its own data-protection key folder, a Dear ImGui context (no window, nothing
// drawn) for the theme, and the process-wide UI queue open so posted work can be run by hand.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "ui/app.h"
#include "ui/window_state.h"

namespace ui::testing {

class WindowStateTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The folder of the pretended executable, where config.json and the settings live.
  std::string AppDir() const { return dir_.File("app"); }
  const testsupport::TempDir& dir() const { return dir_; }

  // A fresh state as RunAppWith builds it (theme applied, entry filled), with recording services.
  std::unique_ptr<MainWindowState> NewState();
  // Runs the work posted to the UI queue so far.
  size_t RunPosted();

  App app_{"ru.velmira.test"};
  std::vector<std::string> clipboard_;
  std::vector<bool> full_screen_calls_;
  // What the fake file dialog answers; the background task runs at once on this thread.
  PickResult next_pick_ = std::optional<std::string>();
  int picks_ = 0;

 private:
  testsupport::TempDir dir_;
  std::optional<std::string> saved_xdg_;
  ImGuiContext* imgui_ = nullptr;
};

// WindowStateTest with the program's fonts built, for drawing in headless Dear ImGui frames
// (nothing is rendered). The display is 980 × 660 unless a test changes io.DisplaySize.
class HeadlessFrameTest : public WindowStateTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // One frame: `draw` runs inside a borderless window that covers the display, with the mouse as
  // the test left it in ImGui::GetIO().
  void Frame(const std::function<void()>& draw);
};

// Counts the writes that finish on `file` (a file inside a watched folder) while it exists.
class WriteCounter {
 public:
  explicit WriteCounter(const std::string& file);
  ~WriteCounter();
  WriteCounter(const WriteCounter&) = delete;
  WriteCounter& operator=(const WriteCounter&) = delete;
  // Writes completed since construction.
  int Count();

 private:
  int fd_ = -1;
  std::string name_;
  int count_ = 0;
};

}  // namespace ui::testing
