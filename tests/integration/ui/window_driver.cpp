/*
 * Runs the real application window on the test thread against a fake session, with a second driver
 * thread that acts on it through xdotool and reads it back from the screen. Environment setup
 * points the window at the test's own display and at a temporary home, so settings and lists land
 * there. Everything that touches window state is posted to the UI thread with PostAndWait, and its
 * results are carried back to the driver thread. Geometry from the UI is in window coordinates and
 * is shifted by the window's position to match xdotool's and the capturer's root coordinates.
 */
#include "window_driver.h"

#include <GLFW/glfw3.h>

#include <cstdlib>
#include <thread>

#include "base/paths.h"
#include "screen/capturer.h"

namespace testsupport {

using namespace std::chrono_literals;

// DISPLAY sends the window, the capturer and the child tools to the test's display, and HOME and
// XDG_CONFIG_HOME keep stored files in the temporary home.
void WindowDriver::SetUp() {
  base::testing::OverrideExecutablePath(data_.File("velmira"));
  setenv("DISPLAY", display_.name().c_str(), 1);
  setenv("HOME", home_.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", home_.File(".config").c_str(), 1);
}

void WindowDriver::TearDown() {
  // Clearing the override keeps a later test from seeing this test's path.
  base::testing::OverrideExecutablePath(std::nullopt);
}

ProcessResult WindowDriver::Tool(std::vector<std::string> argv) {
  // Children get only these two variables plus the sanitizer settings, and `exit` stays empty when
  // the tool runs past 20 seconds.
  return RunProcess(argv, {"DISPLAY=" + display_.name(), "HOME=" + home_.path()}, 20s);
}

void WindowDriver::Xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/xdotool");
  auto r = Tool(args);
  // An ASSERT in a void helper returns only from this helper, so the caller goes on after
  // recording the failure.
  ASSERT_TRUE(r.exit && r.exit->exited && r.exit->code == 0) << r.err;
}

std::pair<int, int> WindowDriver::WindowOrigin() {
  int wx = 0, wy = 0;
  // The window's context is current only on the UI thread, so its position has to be read there.
  ui::PostAndWait([&] { glfwGetWindowPos(glfwGetCurrentContext(), &wx, &wy); });
  return {wx, wy};
}

std::optional<ui::ControlRect> WindowDriver::OnScreen(const std::string& control) {
  int wx = 0, wy = 0;
  std::optional<ui::ControlRect> rect;
  ui::PostAndWait([&] {
    glfwGetWindowPos(glfwGetCurrentContext(), &wx, &wy);
    // The position and the rectangle are read in one posted task, so both describe the same state
    // of the window.
    rect = ui::testing::LocateControl(control);
  });
  if (rect) {
    rect->x += float(wx);
    rect->y += float(wy);
  }
  return rect;
}

void WindowDriver::MoveTo(int x, int y) {
  Xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  // The pause gives the window time to see the motion before a click or a wheel step follows.
  std::this_thread::sleep_for(150ms);
}

void WindowDriver::Click(const std::string& control) {
  auto rect = OnScreen(control);
  ASSERT_TRUE(rect) << control;
  MoveTo(int(rect->x + rect->w / 2), int(rect->y + rect->h / 2));
  Xdotool({"click", "1"});
  std::this_thread::sleep_for(150ms);
}

screen::RGBAImage WindowDriver::Grab(screen::Rect area) {
  // Two frames after the last change, so what was posted is on the screen.
  ui::PostAndWait([] {});
  std::this_thread::sleep_for(150ms);
  auto capturer = screen::NewPlatformCapturer();
  auto img = capturer->CaptureRect(area);
  EXPECT_TRUE(img) << img.error().message();
  // On a failed capture the result is an empty image, which PixelAt reports as "nothing".
  return img ? *img : screen::RGBAImage();
}

void WindowDriver::Screenshot(const std::string& name) {
  const char* dir = std::getenv("VELMIRA_UI_SCREENSHOTS");
  // Without the variable nothing is captured, and the tool's exit status is not checked.
  if (dir == nullptr) return;
  ui::PostAndWait([] {});
  std::this_thread::sleep_for(200ms);
  Tool({"/usr/bin/import", "-window", "root", std::string(dir) + "/" + name + ".png"});
}

bool WindowDriver::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // `done` is checked before the deadline, so it is called at least once even with a zero limit,
  // and then polled every 50 ms.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

void WindowDriver::RunWindow(const std::function<void()>& drive) {
  std::thread driver([&] {
    // The session starts once the window's pieces exist; the first frames follow.
    if (WaitFor([this] { return session_->starts() > 0 && ui::Post([] {}); }, 30s)) {
      std::this_thread::sleep_for(300ms);
      drive();
    } else {
      ADD_FAILURE() << "the window did not come up";
    }
    // Closing is posted even after a failure or an early return from `drive`, so RunAppWith
    // returns and the join below cannot hang.
    ui::Post([] { glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE); });
  });
  ui::App app("ru.velmira.test");
  base::Runtime runtime;
  auto result =
      ui::RunAppWith(app, runtime, [this](const config::AppConfig& cfg, session::SessionUi* ui) {
        peer_id_ = cfg.PeerID;
        session_ui_ = ui;
        return std::make_unique<FakeSessionHandle>(session_);
      });
  driver.join();
  EXPECT_TRUE(result) << result.error().message();
}

}  // namespace testsupport
