// The error box on Windows, shown for real and closed by the test: MessageBoxW with the caption and
// the text in UTF-16, an OK button, and a return only once the box is closed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/error_report.h"
#include "app/message_box.h"
#include "base/files.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "windows/dialogs.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// Shows the box on a thread of its own and hands back its window, or null.
class ShownBox {
 public:
  explicit ShownBox(std::function<void()> show)
      : thread_([this, show = std::move(show)] {
          show();
          returned_ = true;
        }) {
    hwnd_ = testsupport::WaitForProcessWindow(GetCurrentProcessId(), kBoxCaption, 10s);
  }
  ~ShownBox() {
    if (!returned_ && hwnd_ != nullptr) testsupport::PressButton(hwnd_, IDOK);
    thread_.join();
  }
  HWND hwnd() const { return hwnd_; }
  bool returned() const { return returned_; }

 private:
  std::atomic<bool> returned_{false};
  std::thread thread_;
  HWND hwnd_ = nullptr;
};

bool Contains(const std::vector<std::string>& texts, const std::string& want) {
  for (const auto& t : texts) {
    if (t.find(want) != std::string::npos) return true;
  }
  return false;
}

TEST(ShowErrorBox, ShowsCaptionAndTextUntilOKIsPressed) {
  const std::string text = "Не удалось запустить приложение:\n\nконфиг: «сбой» №1";
  ShownBox box([&] { ShowErrorBox(kBoxCaption, text); });
  ASSERT_NE(box.hwnd(), nullptr) << "no box titled " << kBoxCaption;
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(box.returned());  // modal: the call waits for the user
  auto texts = testsupport::ChildTexts(box.hwnd());
  EXPECT_TRUE(Contains(texts, "конфиг: «сбой» №1")) << ::testing::PrintToString(texts);
  EXPECT_TRUE(Contains(texts, "OK")) << ::testing::PrintToString(texts);
  testsupport::PressButton(box.hwnd(), IDOK);
  for (int i = 0; i < 100 && !box.returned(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(box.returned());
}

TEST(ShowErrorBox, TextWithANulCharacterShowsNothing) {
  std::atomic<bool> returned{false};
  std::thread t([&] {
    ShowErrorBox(kBoxCaption, std::string("a\0b", 3));
    returned = true;
  });
  t.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(testsupport::WaitForProcessWindow(GetCurrentProcessId(), kBoxCaption, 300ms), nullptr);
}

TEST(ShowStartupError, WritesTheReportAndNamesItInTheBox) {
  testsupport::TempDir tmp;
  testsupport::ScopedEnv tmp_env("TMP", tmp.path());
  testsupport::ScopedEnv temp_env("TEMP", tmp.path());
  ShownBox box([] { showStartupError("Окно программы не открылось"); });
  ASSERT_NE(box.hwnd(), nullptr);
  std::string report = tmp.File("lumora_error.txt");
  EXPECT_EQ(base::ReadFile(report).value_or(""), "Окно программы не открылось");
  auto texts = testsupport::ChildTexts(box.hwnd());
  EXPECT_TRUE(Contains(texts, "(Полный текст также в файле:\n" + report + ")"))
      << ::testing::PrintToString(texts);
}

}  // namespace
}  // namespace app
