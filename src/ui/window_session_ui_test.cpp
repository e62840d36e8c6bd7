// The window as the session sees it: status texts and permission dialogs reach the UI thread.
#include "ui/window_session_ui.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "ui/ui_test_support.h"
#include "ui/ui_thread.h"

namespace ui {
namespace {

using namespace std::chrono_literals;

// Each test makes its own state with NewState and runs the queued UI work itself with RunPosted,
// so the test's own thread acts as the UI thread.
class WindowSessionUiTest : public testing::WindowStateTest {};

// Builds a request whose text contains `number`, so each test can find its dialog in `s->dialogs`
// by searching the text for that number.
session::PermissionRequest Request(const std::string& number) {
  return {"Входящее подключение",
          "К вам подключается компьютер с ID " + number + ".\n\nРазрешить доступ к вашему экрану?",
          "Разрешить", "Отказать"};
}

TEST_F(WindowSessionUiTest, StatusTextsFromOneThreadArriveInOrder) {
  auto s = NewState();
  WindowSessionUi bridge(s.get());
  std::vector<std::string> seen;  // UI thread only
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) {
      bridge.PostStatus("статус " + std::to_string(i));
      // The check is posted from the same thread right after its PostStatus, so seen[i] holds the
      // status line exactly as the i-th post left it; any reordering would show up as a mismatch
      // here.
      Post([&] { seen.push_back(s->status); });  // what the line reads right after that post
    }
  });
  poster.join();
  // Before RunPosted nothing has run, so the line still holds its initial text even though all 200
  // posts were made.
  EXPECT_EQ(s->status, kInitialStatus);  // nothing touched the window off its thread
  RunPosted();
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[size_t(i)], "статус " + std::to_string(i));
}

TEST_F(WindowSessionUiTest, TwoPermissionRequestsAtOnceEachGetTheirOwnAnswer) {
  auto s = NewState();
  WindowSessionUi bridge(s.get());
  std::promise<bool> first_answer, second_answer;
  std::atomic<int> returned{0};
  std::thread a([&] {
    bridge.ShowPermissionDialog(Request("111 111 111"),
                                [&](bool yes) { first_answer.set_value(yes); });
    ++returned;
  });
  std::thread b([&] {
    bridge.ShowPermissionDialog(Request("222 222 222"),
                                [&](bool yes) { second_answer.set_value(yes); });
    ++returned;
  });
  // Both wait until their dialog is on screen, which only the UI thread (this one) can do.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  // Both callers block inside PostAndWait until this loop runs their posts. The 10 s deadline
  // keeps a lost post from hanging the test; the ASSERT below then reports it.
  while (s->dialogs.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    RunPosted();
    std::this_thread::sleep_for(1ms);
  }
  a.join();
  b.join();
  EXPECT_EQ(returned, 2);
  ASSERT_EQ(s->dialogs.size(), 2u);
  uint64_t allow_id = 0, refuse_id = 0;
  for (const Dialog& d : s->dialogs) {
    EXPECT_EQ(d.title, "Входящее подключение");
    EXPECT_EQ(d.confirm, "Разрешить");
    EXPECT_EQ(d.dismiss, "Отказать");
    if (d.text.find("111 111 111") != std::string::npos) allow_id = d.id;
    if (d.text.find("222 222 222") != std::string::npos) refuse_id = d.id;
  }
  ASSERT_NE(allow_id, 0u);
  ASSERT_NE(refuse_id, 0u);
  // The second dialog is answered before the first, so each answer can only reach its own callback
  // through its dialog's on_close, not through the order of the answers.
  answerDialog(*s, refuse_id, false);
  answerDialog(*s, allow_id, true);
  EXPECT_TRUE(first_answer.get_future().get());
  EXPECT_FALSE(second_answer.get_future().get());
}

TEST_F(WindowSessionUiTest, WithoutAWindowTheRequestIsRefusedAtOnce) {
  auto s = NewState();
  WindowSessionUi bridge(s.get());
  // With the queue closed PostAndWait reports false, so the bridge answers false itself and
  // returns 0.
  ProcessUiQueue().Close();
  std::promise<bool> answer;
  // Starts at 1 rather than 0, so the check for 0 proves the call actually returned 0.
  uint64_t id = 1;
  std::thread t([&] {
    id = bridge.ShowPermissionDialog(Request("333 333 333"),
                                     [&](bool yes) { answer.set_value(yes); });
  });
  t.join();
  EXPECT_FALSE(answer.get_future().get());
  EXPECT_EQ(id, 0u);
  EXPECT_TRUE(s->dialogs.empty());
}

TEST_F(WindowSessionUiTest, TheSessionTakesItsUnansweredDialogOffTheScreenAsRefused) {
  auto s = NewState();
  WindowSessionUi bridge(s.get());
  // An unrelated dialog is opened first, so three dialogs are expected below, and this one must
  // survive both closes.
  showInformation(*s, "Сведения", "не запрос");
  std::vector<bool> answers;  // UI thread only
  std::vector<uint64_t> ids(2);
  std::thread t([&] {
    for (size_t i = 0; i < 2; ++i) {
      ids[i] = bridge.ShowPermissionDialog(Request("55555555" + std::to_string(i)),
                                           [&](bool yes) { answers.push_back(yes); });
    }
  });
  while (s->dialogs.size() < 3) RunPosted();
  t.join();
  ASSERT_NE(ids[0], 0u);
  ASSERT_NE(ids[0], ids[1]);

  // The first is taken off as refused; the second was answered by the person before its close
  // arrived, and its answer stands. Other dialogs stay.
  bridge.ClosePermissionDialog(ids[0]);
  RunPosted();
  // The user's answer removes the dialog, so the close that follows finds no such id and does
  // nothing. The recorded answers stay false, true.
  answerDialog(*s, ids[1], true);
  bridge.ClosePermissionDialog(ids[1]);
  RunPosted();
  EXPECT_THAT(answers, ::testing::ElementsAre(false, true));
  ASSERT_EQ(s->dialogs.size(), 1u);
  EXPECT_EQ(s->dialogs[0].text, "не запрос");
}

TEST_F(WindowSessionUiTest, AnOpenRequestIsRefusedWhenTheWindowGoes) {
  auto s = NewState();
  WindowSessionUi bridge(s.get());
  int answers = 0;
  bool last = true;
  std::thread t([&] {
    bridge.ShowPermissionDialog(Request("444 444 444"), [&](bool yes) {
      ++answers;
      last = yes;
    });
  });
  while (s->dialogs.empty()) RunPosted();
  t.join();
  // The second call must not answer again: the once-flag in the bridge's reply limits the callback
  // to one run, which is what `answers == 1` checks.
  dismissAllDialogs(*s);
  dismissAllDialogs(*s);
  EXPECT_EQ(answers, 1);
  EXPECT_FALSE(last);
}

}  // namespace
}  // namespace ui
