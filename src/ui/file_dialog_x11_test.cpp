// The zenity file dialog against stand-in zenity programs on a PATH of the test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "base/files.h"
#include "temp_dir.h"
#include "ui/file_dialog.h"

namespace ui {
namespace {

using namespace std::chrono_literals;

// Each test puts a fake zenity script in its own bin folder and makes that folder the whole PATH,
// so posix_spawnp finds only the fake.
class ZenityPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* p = std::getenv("PATH")) saved_path_ = p;
    setenv("PATH", bin_.path().c_str(), 1);
  }
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

  // Installs a zenity that runs `body` (a POSIX shell script body).
  void FakeZenity(const std::string& body) {
    std::string path = bin_.File("zenity");
    ASSERT_TRUE(base::WriteFile(path, "#!/bin/sh\n" + body, 0755));
    chmod(path.c_str(), 0755);
  }
  // Waits up to 20 s for the callback, which runs on the picker's worker thread. A hang fails the
  // expectation first, and get then keeps waiting.
  PickResult Pick(FilePicker& picker) {
    std::promise<PickResult> result;
    picker.PickFile([&](PickResult r) { result.set_value(std::move(r)); });
    auto f = result.get_future();
    EXPECT_EQ(f.wait_for(20s), std::future_status::ready);
    return f.get();
  }

  testsupport::TempDir bin_, work_;
  std::string saved_path_;
};

TEST_F(ZenityPickerTest, ThePickedPathComesBackWithItsArgumentsPassedAsTheyAre) {
  // The fake writes each argument it got on its own line, then prints a path with spaces and
  // Cyrillic letters. That path must come back whole, with only the trailing newline removed.
  FakeZenity("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + work_.File("args") +
             "\nprintf '%s\\n' '/home/user/мои файлы/отчёт 1.pdf'\n");
  auto picker = NewFilePicker(nullptr);
  PickResult r = Pick(*picker);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ(**r, "/home/user/мои файлы/отчёт 1.pdf");
  // No --attach argument is expected, because a null window gives the picker an X id of 0.
  EXPECT_EQ(*base::ReadFile(work_.File("args")),
            "--file-selection\n--modal\n--title=Выберите файл для отправки\n");
}

TEST_F(ZenityPickerTest, CancelIsNothingAndFailuresAreErrors) {
  auto picker = NewFilePicker(nullptr);
  FakeZenity("exit 1\n");
  PickResult cancelled = Pick(*picker);
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(cancelled->has_value());

  // Exit status 1 counts as a cancel, but 255 is an error that carries the code, whatever the
  // script wrote to stderr.
  FakeZenity("echo 'Gtk-WARNING: cannot open display' >&2\nexit 255\n");
  PickResult failed = Pick(*picker);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "окно выбора файла завершилось с кодом 255");

  ASSERT_TRUE(base::Remove(bin_.File("zenity")));
  PickResult missing = Pick(*picker);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "окно выбора файла недоступно: не найдена программа zenity");
}

TEST_F(ZenityPickerTest, ASecondDialogWhileOneIsOpenIsRefused) {
  FakeZenity("/bin/sleep 1\nexit 1\n");
  auto picker = NewFilePicker(nullptr);
  std::promise<PickResult> first;
  picker->PickFile([&](PickResult r) { first.set_value(std::move(r)); });
  // Called while the first fake still sleeps, so busy_ is set and the refusal arrives at once, on
  // the calling thread.
  PickResult second = Pick(*picker);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "окно выбора файла уже открыто");
  auto f = first.get_future();
  ASSERT_EQ(f.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(f.get());
}

TEST_F(ZenityPickerTest, DestroyingThePickerClosesAnOpenDialog) {
  // exec makes sleep the zenity process itself, so the destructor's SIGTERM reaches it rather than
  // a shell.
  FakeZenity("exec /bin/sleep 60\n");
  auto picker = NewFilePicker(nullptr);
  std::promise<PickResult> result;
  picker->PickFile([&](PickResult r) { result.set_value(std::move(r)); });
  std::this_thread::sleep_for(200ms);  // the stand-in is running
  auto start = std::chrono::steady_clock::now();
  picker.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  auto f = result.get_future();
  // Destruction joins the worker, so the callback has already run when reset returns. A zenity
  // ended by a signal reads as cancelled.
  ASSERT_EQ(f.wait_for(0s), std::future_status::ready);
  PickResult r = f.get();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
}

}  // namespace
}  // namespace ui
