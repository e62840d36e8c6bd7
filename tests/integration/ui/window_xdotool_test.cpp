// RunAppWith in this process with a fake session, on an Xvfb display of the test's own; a driver
// thread moves the pointer, clicks and types with xdotool and reads the clipboard with xclip, as a
// person at the computer would. The data files go to a temporary folder.
#include <GLFW/glfw3.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "base/paths.h"
#include "child_process.h"
#include "fake_session.h"
#include "storage/program_settings.h"
#include "temp_dir.h"
#include "ui/main_window.h"
#include "ui/peerid_format.h"
#include "ui/ui_thread.h"
#include "xvfb_display.h"

namespace {

using namespace std::chrono_literals;

class WindowUnderXdotool : public ::testing::Test {
 protected:
  void SetUp() override {
    base::testing::OverrideExecutablePath(data_.File("velmira"));
    setenv("DISPLAY", display_.name().c_str(), 1);
    setenv("HOME", home_.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", home_.File(".config").c_str(), 1);
  }
  void TearDown() override { base::testing::OverrideExecutablePath(std::nullopt); }

  testsupport::ProcessResult Tool(std::vector<std::string> argv) {
    return testsupport::RunProcess(argv, {"DISPLAY=" + display_.name(), "HOME=" + home_.path()},
                                   20s);
  }
  void Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/xdotool");
    auto r = Tool(args);
    ASSERT_TRUE(r.exit && r.exit->exited && r.exit->code == 0) << r.err;
  }
  // Clicks the middle of a control of the running window, as located in its last frame.
  void Click(const std::string& control) {
    int wx = 0, wy = 0;
    std::optional<ui::ControlRect> rect;
    ASSERT_TRUE(ui::PostAndWait([&] {
      glfwGetWindowPos(glfwGetCurrentContext(), &wx, &wy);
      rect = ui::testing::LocateControl(control);
    }));
    ASSERT_TRUE(rect) << control;
    int x = wx + int(rect->x + rect->w / 2), y = wy + int(rect->y + rect->h / 2);
    Xdotool({"mousemove", std::to_string(x), std::to_string(y)});
    std::this_thread::sleep_for(150ms);
    Xdotool({"click", "1"});
    std::this_thread::sleep_for(150ms);
  }
  template <class T>
  T OnUi(std::function<T(ui::MainWindowState&)> read) {
    T value{};
    ui::PostAndWait([&] { value = read(*ui::testing::RunningWindowState()); });
    return value;
  }
  static bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 15s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  // Runs the window on this thread while `drive` runs on another; closes the window afterwards.
  void RunWindow(const std::function<void()>& drive) {
    std::thread driver([&] {
      if (WaitFor([] { return ui::Post([] {}); }, 30s)) {
        std::this_thread::sleep_for(300ms);  // the first frames are drawn
        drive();
      } else {
        ADD_FAILURE() << "the window did not come up";
      }
      ui::Post([] { glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE); });
    });
    ui::App app("ru.velmira.test");
    auto result = ui::RunAppWith(app, [this](const config::AppConfig& cfg, ui::SessionUi*) {
      peer_id_ = cfg.PeerID;
      return std::make_unique<testsupport::FakeSessionHandle>(session_);
    });
    driver.join();
    EXPECT_TRUE(result) << result.error().message();
  }

  testsupport::TempDir data_, home_;
  testsupport::XvfbDisplay display_{1280, 800};
  std::string peer_id_;
  std::shared_ptr<testsupport::FakeSession> session_ = std::make_shared<testsupport::FakeSession>();
};

TEST_F(WindowUnderXdotool, TypingACyrillicCodeSavesItAndTheSeventhCharacterIsCut) {
  std::string saved_code, entry_after_seventh, hint;
  int starts_while_running = -1;
  RunWindow([&] {
    starts_while_running = session_->starts();
    ASSERT_TRUE(Tool({"/usr/bin/setxkbmap", "-layout", "ru"}).exit);
    Click("access_code");
    Xdotool({"key", "--delay", "60", "Cyrillic_KA", "Cyrillic_o", "Cyrillic_de", "1", "2", "3"});
    WaitFor([&] {
      auto s = storage::LoadProgramSettings();
      saved_code = s ? s->HostAccessCode : "";
      return saved_code == "Код123";
    });
    Xdotool({"key", "Cyrillic_ya"});
    std::this_thread::sleep_for(300ms);
    entry_after_seventh =
        OnUi<std::string>([](ui::MainWindowState& s) { return s.access_code.text; });
    hint = OnUi<std::string>([](ui::MainWindowState& s) { return s.code_hint; });
  });
  EXPECT_EQ(starts_while_running, 1);
  EXPECT_EQ(session_->stops(), 1);
  EXPECT_EQ(saved_code, "Код123");
  EXPECT_EQ(entry_after_seventh, "Код123");
  EXPECT_EQ(hint, ui::kHintSaved);
  EXPECT_EQ(storage::LoadProgramSettings()->HostAccessCode, "Код123");
}

TEST_F(WindowUnderXdotool, CopyingTheOwnNumberPutsTheGroupedNumberOnTheClipboard) {
  std::string clipboard, status;
  RunWindow([&] {
    Click("own_copy");
    auto r = Tool({"/usr/bin/xclip", "-o", "-selection", "clipboard"});
    ASSERT_TRUE(r.exit && r.exit->exited) << r.err;
    clipboard = r.out;
    status = OnUi<std::string>([](ui::MainWindowState& s) { return s.status; });
  });
  ASSERT_EQ(peer_id_.size(), 9u);
  EXPECT_EQ(clipboard, ui::FormatPeerIDDisplay(peer_id_));
  EXPECT_EQ(status, "Номер скопирован — можно отправить его другому человеку");
}

}  // namespace
