/*
 * Checks the report text format and the description of thrown values, then runs reportCrash from
 * start to end in temporary directories and compares the panic file, its permission bits, the
 * shown failure file and stderr.
 */
#include "app/crash_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/startup_log.h"
#include "app/test_env.h"
#include "base/files.h"
#include "temp_dir.h"

namespace app {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(CrashReportText, ValueThenBlankLineThenStack) {
  EXPECT_EQ(crashReportText("boom", "#0 a\n#1 b\n"), "Критическая ошибка: boom\n\n#0 a\n#1 b\n");
}

TEST(DescribeException, TextOfTheThrownValue) {
  // Returns the exception that the lambda threw, or an empty pointer if it threw nothing.
  auto capture = [](auto thrower) {
    try {
      thrower();
    } catch (...) {
      return std::current_exception();
    }
    return std::exception_ptr();
  };
  EXPECT_EQ(describeException(capture([] { throw std::runtime_error("сбой чтения"); })),
            "сбой чтения");
  EXPECT_EQ(describeException(capture([] { throw std::out_of_range("vector"); })), "vector");
  // A thrown int is not a std::exception, so it reaches catch(...) and is described by its type
  // name.
  EXPECT_EQ(describeException(capture([] { throw 42; })), "исключение типа int");
  EXPECT_EQ(describeException(nullptr), "нет исключения");
}

TEST(ReportCrash, WritesPanicReportAndFailureReport) {
  testsupport::TempDir tmp, logs;
  testenv::NoDisplayTmp env(tmp);
  std::string log_path = logs.File(kStartupLogName);
  ASSERT_TRUE(base::WriteFile(log_path, "запуск UI…\n", 0644));

  ::testing::internal::CaptureStderr();
  reportCrash(log_path, "boom", "#0 frame\n");
  std::string err = ::testing::internal::GetCapturedStderr();

  const std::string report = "Критическая ошибка: boom\n\n#0 frame\n";
  EXPECT_EQ(panicReportPath(), tmp.File("lumora_panic.txt"));
  EXPECT_EQ(*base::ReadFile(tmp.File("lumora_panic.txt")), report);
  EXPECT_EQ(*base::PermissionBits(tmp.File("lumora_panic.txt")), 0644u);
  std::string shown = *base::ReadFile(tmp.File("lumora_error.txt"));
  // The shown text is built from the log path, the report and the log line written above.
  EXPECT_EQ(shown, composeFailureMessage(log_path, report, "запуск UI…\n"));
  EXPECT_THAT(err, HasSubstr(shown));
}

}  // namespace
}  // namespace app
