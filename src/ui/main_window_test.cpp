// RunAppWith on a real X server of the test's own: the window runs on this (the main) thread and a
// background thread reaches it only through Post and PostAndWait. Nothing else wakes the event
// loop (no input arrives), so every post that runs proves that posting wakes it.
#include "ui/main_window.h"

#include <GLFW/glfw3.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/runtime.h"
#include "fake_session.h"
#include "temp_dir.h"
#include "ui/ui_thread.h"
#include "ui/window_state.h"
#include "xvfb_display.h"

namespace ui {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class RunAppWithTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::testing::OverrideExecutablePath(data_.File("velmira"));
    setenv("DISPLAY", display_.name().c_str(), 1);
  }
  void TearDown() override { base::testing::OverrideExecutablePath(std::nullopt); }

  testsupport::TempDir data_;
  testsupport::XvfbDisplay display_{1280, 800};
  base::Runtime runtime_;
};

TEST_F(RunAppWithTest, BackgroundPostsRunOnTheUiThreadInOrderAndCanCloseTheWindow) {
  base::LogCapture log;
  std::vector<int> order;           // touched on the UI thread only
  std::atomic<bool> off_ui{false};  // a post that ran elsewhere
  bool waited_ok = false;
  int value_seen_by_waiter = 0;

  std::mutex mu;
  std::condition_variable cv;
  bool finished = false, gave_up = false;

  std::thread background([&] {
    // Posts are refused until the window is up.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!Post([&] { order.push_back(0); })) {
      if (std::chrono::steady_clock::now() > deadline) return;
      std::this_thread::sleep_for(10ms);
    }
    for (int i = 1; i <= 50; ++i) {
      Post([&order, &off_ui, i] {
        if (!IsUiThread()) off_ui = true;
        order.push_back(i);
      });
    }
    int shared = 0;
    waited_ok = PostAndWait([&] { shared = int(order.size()); });
    value_seen_by_waiter = shared;
    Post([] { glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE); });
  });
  // If posting failed to wake the loop the window would never close: end it from here instead,
  // and fail.
  std::thread watchdog([&] {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, 60s, [&] { return finished; })) {
      gave_up = true;
      Post([] { glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE); });
      glfwPostEmptyEvent();
    }
  });

  App app("ru.velmira.test");
  base::Status result = RunAppWith(app, runtime_, NoSession);
  {
    std::lock_guard lock(mu);
    finished = true;
  }
  cv.notify_all();
  background.join();
  watchdog.join();

  ASSERT_TRUE(result) << result.error().message();
  EXPECT_FALSE(gave_up) << "a post did not wake the event loop";
  ASSERT_EQ(order.size(), 51u);
  for (int i = 0; i <= 50; ++i) EXPECT_EQ(order[size_t(i)], i);
  EXPECT_FALSE(off_ui);
  EXPECT_TRUE(waited_ok);
  EXPECT_EQ(value_seen_by_waiter, 51);
  EXPECT_FALSE(Post([] {}));  // the window is gone: posts are refused again

  EXPECT_THAT(log.Lines(), ::testing::Contains(HasSubstr("конфиг загружен, peerId= ")));
  EXPECT_TRUE(log.Contains("показываем окно"));
  EXPECT_TRUE(log.Contains("окно закрыто"));
  EXPECT_TRUE(base::Exists(data_.File("config.json")));
}

// Closes the window from a background thread once `check` has run on the UI thread.
void CloseAfter(std::function<void()> check) {
  while (!Post([] {})) std::this_thread::sleep_for(10ms);
  PostAndWait(check);
  Post([] { glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE); });
}

TEST_F(RunAppWithTest, TheSessionStartsBeforeTheWindowRunsAndStopsWhenItCloses) {
  auto fake = std::make_shared<testsupport::FakeSession>();
  session::SessionUi* given_ui = nullptr;
  int starts_seen = -1, stops_seen = -1;
  std::string status_seen;
  bool checker_answer = true;
  std::thread closer([&] {
    // The window takes posts from before the session exists; the check waits until it started,
    // after the status below was posted.
    while (fake->starts() == 0) std::this_thread::sleep_for(5ms);
    CloseAfter([&] {
      starts_seen = fake->starts();
      stops_seen = fake->stops();
      MainWindowState* state = testing::RunningWindowState();
      status_seen = state->status;
      EXPECT_EQ(state->session_holder != nullptr, true);
      checker_answer = presenceChecker(*state)("123456789");
    });
  });
  App app("ru.velmira.test");
  base::Status result =
      RunAppWith(app, runtime_, [&](const config::AppConfig& cfg, session::SessionUi* ui) {
        EXPECT_EQ(cfg.PeerID.size(), 9u);
        given_ui = ui;
        // Posted before the loop runs: shown once it does.
        ui->PostStatus("Готово — можно принимать входящие и подключаться к другим");
        return std::make_unique<testsupport::FakeSessionHandle>(fake);
      });
  closer.join();
  ASSERT_TRUE(result);
  EXPECT_NE(given_ui, nullptr);
  EXPECT_EQ(starts_seen, 1);
  EXPECT_EQ(stops_seen, 0);
  EXPECT_EQ(status_seen, "Готово — можно принимать входящие и подключаться к другим");
  EXPECT_FALSE(checker_answer);  // the fake answers offline
  EXPECT_EQ(fake->queried(), std::vector<std::string>{"123456789"});
  EXPECT_EQ(fake->starts(), 1);
  EXPECT_EQ(fake->stops(), 1);
}

TEST_F(RunAppWithTest, TheSessionStopsAlsoWhenTheRunUnwinds) {
  auto fake = std::make_shared<testsupport::FakeSession>();
  std::thread thrower([] {
    while (!Post([] { throw std::runtime_error("сбой в кадре"); })) {
      std::this_thread::sleep_for(10ms);
    }
  });
  App app("ru.velmira.test");
  EXPECT_THROW(RunAppWith(app, runtime_,
                          [&](const config::AppConfig&, session::SessionUi*) {
                            return std::make_unique<testsupport::FakeSessionHandle>(fake);
                          }),
               std::runtime_error);
  thrower.join();
  EXPECT_EQ(fake->stops(), 1);
  EXPECT_FALSE(Post([] {}));  // the queue was closed on the way out
}

TEST_F(RunAppWithTest, WithoutASessionTheWindowStillRuns) {
  bool had_session = true;
  std::thread closer([&] {
    CloseAfter([&] { had_session = testing::RunningWindowState()->session_holder != nullptr; });
  });
  App app("ru.velmira.test");
  EXPECT_TRUE(RunAppWith(app, runtime_, NoSession));
  closer.join();
  EXPECT_FALSE(had_session);
}

TEST_F(RunAppWithTest, BrokenConfigurationFailsBeforeAnyWindow) {
  ASSERT_TRUE(base::WriteFile(data_.File("config.json"), "{\"signalingUrl\": 7}", 0600));
  base::LogCapture log;
  App app("ru.velmira.test");
  base::Status result = RunAppWith(app, runtime_, NoSession);
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message(), ::testing::StartsWith("конфиг: "));
  ASSERT_NE(result.error().cause(), nullptr);  // the configuration error is kept as the cause
  EXPECT_FALSE(log.Contains("показываем окно"));
  EXPECT_FALSE(log.Contains("GLFW"));
}

TEST_F(RunAppWithTest, NoDisplayReturnsAtOnceWithoutError) {
  setenv("DISPLAY", ":1999", 1);  // nothing listens there
  base::LogCapture log;
  App app("ru.velmira.test");
  EXPECT_TRUE(RunAppWith(app, runtime_, NoSession));
  EXPECT_TRUE(log.Contains("GLFW: X11: Failed to open display :1999"));
  EXPECT_FALSE(log.Contains("показываем окно"));
}

}  // namespace
}  // namespace ui
