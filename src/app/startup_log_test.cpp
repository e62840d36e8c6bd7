/*
 * Tests where the startup log opens and with what mode, how its tail is cut, how the failure text
 * is put together, what failVisible writes, and that setupStartupLog sets up once for concurrent
 * callers. The FailVisible fixture points $TMPDIR at its own directory and clears both display
 * variables, so the report lands there. setupStartupLog runs once per process, so a single test
 * covers all of it.
 */
#include "app/startup_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <thread>
#include <vector>

#include "app/error_report.h"
#include "app/test_env.h"
#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "temp_dir.h"

namespace app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class OpenStartupLogTest : public ::testing::Test {
 protected:
  // With umask 022, the 0644 check below depends only on the mode openStartupLog asks for, not on
  // the runner's umask.
  void SetUp() override { ::umask(022); }
  testsupport::TempDir exe_dir_;
  testsupport::TempDir tmp_;
};

TEST_F(OpenStartupLogTest, OpensNextToTheExecutableTruncatedWith0644) {
  std::string want = exe_dir_.File(kStartupLogName);
  // This is a previous start's log. After reopening, the file must hold only what was written
  // since.
  ASSERT_TRUE(base::WriteFile(want, "log of the previous start\n", 0600));
  auto log = openStartupLog(exe_dir_.File("velmira"), tmp_.path());
  ASSERT_TRUE(log);
  EXPECT_EQ(log->path, want);
  std::fputs("new\n", log->file);
  std::fclose(log->file);
  EXPECT_EQ(*base::ReadFile(want), "new\n");

  std::string fresh_dir = exe_dir_.File("fresh");
  ASSERT_TRUE(base::MkdirAll(fresh_dir, 0755));
  // This directory has no log yet, so the file is created and carries the requested permission
  // bits.
  auto fresh = openStartupLog(base::JoinPath(fresh_dir, "velmira"), tmp_.path());
  ASSERT_TRUE(fresh);
  std::fclose(fresh->file);
  EXPECT_EQ(*base::PermissionBits(fresh->path), 0644u);
}

TEST_F(OpenStartupLogTest, FallsBackToTheTemporaryDirectory) {
  // A directory where the log file should be: opening it fails even for root.
  ASSERT_TRUE(base::MkdirAll(exe_dir_.File(kStartupLogName), 0755));
  auto blocked = openStartupLog(exe_dir_.File("velmira"), tmp_.path());
  ASSERT_TRUE(blocked);
  EXPECT_EQ(blocked->path, tmp_.File(kStartupLogName));
  std::fclose(blocked->file);

  // An error Result as exe_path makes openStartupLog skip the executable's directory and open in
  // temp_dir.
  auto unknown_exe = openStartupLog(base::Fail("readlink failed"), tmp_.path());
  ASSERT_TRUE(unknown_exe);
  EXPECT_EQ(unknown_exe->path, tmp_.File(kStartupLogName));
  std::fclose(unknown_exe->file);
}

TEST_F(OpenStartupLogTest, NothingWhenNeitherPlaceWorks) {
  // Directories named like the log block both places, so both OpenIn calls fail and the result is
  // empty.
  ASSERT_TRUE(base::MkdirAll(exe_dir_.File(kStartupLogName), 0755));
  ASSERT_TRUE(base::MkdirAll(tmp_.File(kStartupLogName), 0755));
  EXPECT_FALSE(openStartupLog(exe_dir_.File("velmira"), tmp_.path()));
}

TEST(ReadStartupLogTail, WholeFileUpToTheLimitThenItsLastBytes) {
  testsupport::TempDir dir;
  std::string path = dir.File("log");
  auto text_of = [](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += char('a' + i % 26);
    return s;
  };
  // These sizes sit one byte below, at and above kLogTailBytes (2500), plus a much longer file.
  for (size_t size : {size_t(1), size_t(2499), size_t(2500), size_t(2501), size_t(10000)}) {
    std::string content = text_of(size);
    ASSERT_TRUE(base::WriteFile(path, content, 0644));
    std::string tail = readStartupLogTail(path, kLogTailBytes);
    if (size <= kLogTailBytes) {
      EXPECT_EQ(tail, content) << size;
    } else {
      // For 10000 bytes, the tail is content.substr(7500), the last 2500 bytes.
      EXPECT_EQ(tail, content.substr(size - kLogTailBytes)) << size;
    }
  }
}

TEST(ReadStartupLogTail, CutsByBytesEvenInsideACharacter) {
  testsupport::TempDir dir;
  std::string path = dir.File("log");
  ASSERT_TRUE(base::WriteFile(path, "Вельмира", 0644));    // 16 bytes
  // Each letter here is two bytes. The last three bytes are the second byte of "р" and all of "а",
  // so the cut lands mid-character.
  EXPECT_EQ(readStartupLogTail(path, 3), "\x80\xD0\xB0");  // starts inside "р"
  EXPECT_EQ(readStartupLogTail(path, 4), "ра");
}

TEST(ReadStartupLogTail, EmptyForEmptyMissingOrUnreadable) {
  testsupport::TempDir dir;
  ASSERT_TRUE(base::WriteFile(dir.File("empty"), "", 0644));
  EXPECT_EQ(readStartupLogTail(dir.File("empty"), kLogTailBytes), "");
  EXPECT_EQ(readStartupLogTail(dir.File("missing"), kLogTailBytes), "");
  EXPECT_EQ(readStartupLogTail(dir.path(), kLogTailBytes), "");  // a directory
  // An empty path returns before any read. setupStartupLog returns an empty path when no log could
  // be opened.
  EXPECT_EQ(readStartupLogTail("", kLogTailBytes), "");
}

TEST(ComposeFailureMessage, AddsFileLineAndTailOnlyWhenKnown) {
  const std::string advice = kOpenGLAdvice;
  struct Case {
    std::string log_path, tail, want;
  };
  // The tail header appears only with a non-empty tail, and the file line only with a non-empty
  // path.
  const Case cases[] = {
      {"/opt/v/velmira_startup.log", "line 1\nline 2\n",
       "Сбой\n\nПодробности в файле:\n/opt/v/velmira_startup.log\n\n--- конец лога ---\nline "
       "1\nline 2\n" +
           advice},
      {"/opt/v/velmira_startup.log", "",
       "Сбой\n\nПодробности в файле:\n/opt/v/velmira_startup.log" + advice},
      {"", "", "Сбой" + advice},
  };
  for (const Case& c : cases) EXPECT_EQ(composeFailureMessage(c.log_path, "Сбой", c.tail), c.want);
  // This pins the advice text itself, since every case above only appends it.
  EXPECT_EQ(advice,
            "\n\nЧастая причина: видеодрайвер без OpenGL.\n1) Обновите драйвер видеокарты\n2) Или "
            "распакуйте архив целиком (рядом с exe должен лежать opengl32.dll от Mesa)");
}

class FailVisibleTest : public ::testing::Test {
 protected:
  testsupport::TempDir tmp_;
  testsupport::TempDir logs_;
  // Members are built in declaration order, so tmp_ exists before $TMPDIR points at it and is
  // removed only after the variables are restored.
  testenv::NoDisplayTmp env_{tmp_};
};

TEST_F(FailVisibleTest, WritesTheComposedTextToTheReportAndStandardError) {
  std::string log_path = logs_.File(kStartupLogName);
  // 3000 x's plus the last line make the log longer than kLogTailBytes, so only its last 2500
  // bytes reach the message.
  std::string log_text(3000, 'x');
  log_text += "\nпоследняя строка\n";
  ASSERT_TRUE(base::WriteFile(log_path, log_text, 0644));

  ::testing::internal::CaptureStderr();
  failVisible(log_path, "Не удалось запустить приложение:\n\nконфиг: EOF");
  std::string err = ::testing::internal::GetCapturedStderr();

  std::string want =
      composeFailureMessage(log_path, "Не удалось запустить приложение:\n\nконфиг: EOF",
                            log_text.substr(log_text.size() - kLogTailBytes));
  // Standard error gets the text plus one newline. The report file, checked next, holds the text
  // without it.
  EXPECT_EQ(err, want + "\n");
  // Because the fixture set $TMPDIR, the report is lumora_error.txt inside tmp_.
  EXPECT_EQ(errorReportPath(), tmp_.File("lumora_error.txt"));
  EXPECT_EQ(*base::ReadFile(tmp_.File("lumora_error.txt")), want);
  EXPECT_EQ(*base::PermissionBits(tmp_.File("lumora_error.txt")), 0644u);
}

TEST_F(FailVisibleTest, EmptyLogKeepsTheFileLineButNoTail) {
  std::string log_path = logs_.File(kStartupLogName);
  ASSERT_TRUE(base::WriteFile(log_path, "", 0644));
  ::testing::internal::CaptureStderr();
  // An empty log gives an empty tail, so the text goes straight from the path line to the advice.
  failVisible(log_path, "Сбой");
  ::testing::internal::GetCapturedStderr();
  std::string report = *base::ReadFile(tmp_.File("lumora_error.txt"));
  EXPECT_THAT(report,
              StartsWith("Сбой\n\nПодробности в файле:\n" + log_path + "\n\nЧастая причина"));
  EXPECT_THAT(report, Not(HasSubstr("--- конец лога ---")));
}

TEST_F(FailVisibleTest, EachFailureReplacesTheReport) {
  ::testing::internal::CaptureStderr();
  // The second, shorter report must leave none of the first one's trailing bytes behind.
  failVisible("", "первая, длинная-длинная ошибка");
  failVisible("", "вторая");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(*base::ReadFile(tmp_.File("lumora_error.txt")), "вторая" + std::string(kOpenGLAdvice));
}

TEST(ErrorBoxText, NamesTheReportFile) {
  EXPECT_EQ(errorBoxText("Сбой", "/tmp/lumora_error.txt"),
            "Сбой\n\n(Полный текст также в файле:\n/tmp/lumora_error.txt)");
}

// The process-wide set-up runs once per process: everything about it is checked in this one test.
TEST(SetupStartupLog, OnceForConcurrentCallersWithBannerAndMicrosecondLines) {
  testsupport::TempDir exe_dir;
  std::string exe = exe_dir.File("velmira");
  // The path is overridden before the first call because call_once reads it only once per process.
  // It is reset once the threads have joined.
  base::testing::OverrideExecutablePath(exe);

  std::vector<std::string> paths(8);
  std::vector<std::thread> threads;
  // Eight threads call at once. call_once holds them all until the one set-up ends, so each sees
  // the same path.
  for (std::string& p : paths) threads.emplace_back([&p] { p = setupStartupLog(); });
  for (std::thread& t : threads) t.join();
  base::testing::OverrideExecutablePath(std::nullopt);

  std::string log_path = exe_dir.File(kStartupLogName);
  for (const std::string& p : paths) EXPECT_EQ(p, log_path);
  // A later call skips the set-up and returns the stored path.
  EXPECT_EQ(setupStartupLog(), log_path);

  // Log joins its arguments with spaces, as the expected "после настройки 42" shows.
  base::Log("после", "настройки", 42);
  std::string text = *base::ReadFile(log_path);
  // Each line must be a date, then a time with six fractional digits, then the message, captured
  // as group 1.
  const std::regex line_re(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6} (.*))");
  std::vector<std::string> messages;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    ASSERT_NE(nl, std::string::npos) << "unterminated line";
    std::string line = text.substr(start, nl - start);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, line_re)) << line;
    messages.push_back(m[1]);
    start = nl + 1;
  }
  // There must be exactly these four lines. A second set-up would have added another banner.
  EXPECT_EQ(messages, (std::vector<std::string>{"=== Вельмира старт ===", "лог: " + log_path,
                                                "exe: " + exe, "после настройки 42"}));
}

}  // namespace
}  // namespace app
