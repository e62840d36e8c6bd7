// The start-up sequence end to end. Each run of the entry happens in a forked child (a death
// test), because the entry sets up process-wide state once: the log, the crash handler.
#include "app/entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "app/error_report.h"
#include "app/icon_resource.h"
#include "app/startup_log.h"
#include "app/test_env.h"
#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "temp_dir.h"
#include "ui/icon_image.h"

namespace app {
namespace {

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// Runs a table of results and durations around the three-second limit; an error wins over any
// duration.
TEST(ExitFailureMessage, ErrorOrVeryFastCleanExitOnly) {
  const base::Status ok;
  const base::Status config_error =
      base::Fail(base::Wrap("конфиг: ", base::Error("unexpected end of JSON input")));
  const std::string fast = kVeryFastExitMessage;
  const std::string failed =
      "Не удалось запустить приложение:\n\nконфиг: unexpected end of JSON input";
  struct Case {
    const base::Status* result;
    std::chrono::nanoseconds elapsed;
    std::optional<std::string> want;
  };
  // One nanosecond below kVeryFastExit still counts as very fast, while 3s and above do not.
  const Case cases[] = {
      {&ok, 0ns, fast},
      {&ok, 2900ms, fast},
      {&ok, 2999999999ns, fast},
      {&ok, 3s, std::nullopt},  // exactly three seconds is a normal run
      {&ok, 3001ms, std::nullopt},
      {&ok, 1h, std::nullopt},
      {&config_error, 10ms, failed},
      {&config_error, 10s, failed},
  };
  for (const Case& c : cases) {
    // Prints the elapsed count on failure so the cases can be told apart.
    EXPECT_EQ(exitFailureMessage(*c.result, c.elapsed), c.want) << c.elapsed.count();
  }
  // Pins the message text, so any change to kVeryFastExitMessage shows up here.
  EXPECT_EQ(fast,
            "Окно программы не открылось (очень быстрый выход).\nОбычно это значит, что "
            "видеокарта/драйвер не поддерживает OpenGL,\nкоторый нужен для интерфейса.");
}

TEST(UiFinishedLogLine, DurationAndErrorInTheirDefaultForms) {
  EXPECT_EQ(uiFinishedLogLine({}, 2500ms), "UI завершился через 2.5s, err=<nil>");
  // 63250 ms prints as minutes plus fractional seconds, "1m3.25s".
  EXPECT_EQ(uiFinishedLogLine(base::Fail("конфиг: EOF"), 63250ms),
            "UI завершился через 1m3.25s, err=конфиг: EOF");
}

TEST(EmbeddedIcon, Is256SquareRGBAWithTransparentCorners) {
  auto icon = ui::DecodeIcon({kIconPNG, kIconPNGSize});
  ASSERT_TRUE(icon) << icon.error().message();
  EXPECT_EQ(icon->width, 256);
  EXPECT_EQ(icon->height, 256);
  // The pixels are row-major RGBA with alpha at offset 3, so pixel (128,128) reads index
  // (128*256+128)*4+3 = 131587.
  auto alpha = [&](int x, int y) { return icon->rgba[(size_t(y) * 256 + size_t(x)) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(128, 128), 255);
  // Colour type 6 (RGBA) in the PNG header, as the window system expects an alpha channel.
  ASSERT_GT(kIconPNGSize, 25u);
  EXPECT_EQ(kIconPNG[25], 6);
}

// Fixture for runs of the whole entry; its checks read the files the child process leaves behind.
class EntryTest : public ::testing::Test {
 protected:
  // Runs the entry in a child process and expects it to end with status 0 and standard error
  // matching `stderr_matcher`.
  template <class Matcher>
  void RunEntryInChild(const RunUi& run_ui, Matcher stderr_matcher) {
    // Points the child's executable path into exe_dir_, which is where LogPath expects the startup
    // log.
    std::string exe = exe_dir_.File("velmira");
    // Forks; the child exits with runEntry's return value, which must be 0.
    EXPECT_EXIT(
        {
          base::testing::OverrideExecutablePath(exe);
          std::exit(runEntry(run_ui));
        },
        ExitedWithCode(0), stderr_matcher);
  }
  std::string LogPath() const { return exe_dir_.File(kStartupLogName); }
  // A missing file reads as empty, so the matchers fail rather than the read.
  std::string Log() const { return base::ReadFile(LogPath()).value_or(""); }
  std::string ErrorReport() const {
    return base::ReadFile(tmp_.File(kErrorReportName)).value_or("");
  }
  std::string PanicReport() const {
    return base::ReadFile(tmp_.File("lumora_panic.txt")).value_or("");
  }

  testsupport::TempDir tmp_;
  testsupport::TempDir exe_dir_;
  // Declared after tmp_, so it is built from an already created directory and destroyed before it.
  testenv::NoDisplayTmp env_{tmp_};
};

TEST_F(EntryTest, QuickCleanExitShowsTheVeryFastExitMessageWithTheLogTail) {
  RunEntryInChild([](ui::App&) { return base::Status(); },
                  HasSubstr("Окно программы не открылось"));
  std::string log = Log();
  EXPECT_THAT(log, HasSubstr("=== Вельмира старт ===\n"));
  // Each matcher starts with a space because something comes before the text on each log line.
  EXPECT_THAT(log, HasSubstr(" создаём GUI-приложение ru.velmira.desktop\n"));
  EXPECT_THAT(log, HasSubstr(" запуск UI…\n"));
  EXPECT_THAT(log, HasSubstr(" UI завершился через "));
  EXPECT_THAT(log, HasSubstr(", err=<nil>\n"));
  // The report starts with the message and the log path, holds the whole log, and ends with
  // kOpenGLAdvice.
  EXPECT_THAT(ErrorReport(),
              AllOf(StartsWith(std::string(kVeryFastExitMessage) + "\n\nПодробности в файле:\n" +
                               LogPath() + "\n\n--- конец лога ---\n"),
                    HasSubstr(log), EndsWith(kOpenGLAdvice)));
  // A clean exit writes no panic report, only the error report.
  EXPECT_FALSE(base::Exists(tmp_.File("lumora_panic.txt")));
}

TEST_F(EntryTest, RunLongerThanThreeSecondsShowsNothing) {
  RunEntryInChild(
      [](ui::App&) {
        // Sleeps just past kVeryFastExit, so no failure message is shown.
        std::this_thread::sleep_for(3100ms);
        return base::Status();
      },
      Not(HasSubstr("Частая причина")));
  EXPECT_THAT(Log(), HasSubstr(" UI завершился через 3.1"));
  // No message means no error report file either.
  EXPECT_FALSE(base::Exists(tmp_.File(kErrorReportName)));
}

TEST_F(EntryTest, RunErrorShowsTheStartupFailure) {
  RunEntryInChild(
      [](ui::App&) -> base::Status {
        return base::Fail(base::Wrap("конфиг: ", base::Error("unexpected end of JSON input")));
      },
      HasSubstr("Не удалось запустить приложение"));
  // The error's full wrapped message lands in the finished log line.
  EXPECT_THAT(Log(), HasSubstr(", err=конфиг: unexpected end of JSON input\n"));
  EXPECT_THAT(ErrorReport(),
              StartsWith("Не удалось запустить приложение:\n\nконфиг: unexpected end of JSON "
                         "input\n\nПодробности в файле:\n" +
                         LogPath()));
}

TEST_F(EntryTest, ApplicationCarriesItsIdentifierAndTheEmbeddedIcon) {
  RunEntryInChild(
      [](ui::App& a) {
        const auto& icon = a.Icon();
        // Logs the id, the icon name, the icon size, and whether the icon points at the embedded
        // bytes rather than a copy.
        base::Log("проверка:", a.ID(), icon ? icon->name : "-", icon ? icon->content.size() : 0,
                  icon && icon->content.data() == kIconPNG);
        return base::Status();
      },
      ::testing::_);
  EXPECT_THAT(Log(), HasSubstr("проверка: ru.velmira.desktop icon.png " +
                               std::to_string(kIconPNGSize) + " true\n"));
}

TEST_F(EntryTest, ExceptionEscapingTheRunIsReportedAfterItsCleanup) {
  RunEntryInChild(
      [](ui::App&) -> base::Status {
        struct Cleanup {
          // Runs during unwinding, before the catch in runEntry writes its report.
          ~Cleanup() { base::Log("очистка выполнена"); }
        } cleanup;
        throw std::runtime_error("тестовый сбой");
      },
      HasSubstr("Критическая ошибка: тестовый сбой"));
  std::string log = Log();
  size_t cleanup = log.find("очистка выполнена");
  size_t report = log.find("Критическая ошибка: тестовый сбой\n\n#0 ");
  ASSERT_NE(cleanup, std::string::npos);
  ASSERT_NE(report, std::string::npos);
  // The order in the log shows that the cleanup ran before the report.
  EXPECT_LT(cleanup, report);
  EXPECT_THAT(log, Not(HasSubstr("UI завершился")));  // one failure message, not two

  // The panic file holds the report text: the message, a blank line, and then the stack trace.
  std::string panic = PanicReport();
  EXPECT_THAT(panic, StartsWith("Критическая ошибка: тестовый сбой\n\n#0 "));
  EXPECT_THAT(ErrorReport(), AllOf(StartsWith(panic + "\n\nПодробности в файле:\n" + LogPath()),
                                   HasSubstr("--- конец лога ---\n"), EndsWith(kOpenGLAdvice)));
}

TEST_F(EntryTest, SegmentationFaultIsReportedAndTheProcessExitsWithZero) {
  RunEntryInChild(
      [](ui::App&) -> base::Status {
        // Making both the pointer and the target volatile keeps the null write from being
        // optimised away.
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;
        return {};
      },
      HasSubstr("Критическая ошибка: fatal signal SIGSEGV"));
  // For SIGSEGV the text adds the faulting address after the strsignal text.
  std::string panic = PanicReport();
  EXPECT_THAT(panic, StartsWith("Критическая ошибка: fatal signal SIGSEGV (Segmentation fault) at "
                                "address "));
  EXPECT_THAT(panic, HasSubstr("app::runEntry"));  // the trace names the entry's frames
  // The error report repeats the panic text and then names the log.
  EXPECT_THAT(ErrorReport(), StartsWith(panic + "\n\nПодробности в файле:\n"));
  EXPECT_THAT(Log(), HasSubstr("Критическая ошибка: fatal signal SIGSEGV"));
}

// Overflows the stack long before the depth limit; the frame's buffer keeps it from becoming a
// loop.
int Recurse(int depth) {
  if (depth > (1 << 30)) return 0;
  volatile char frame[1024];
  frame[0] = char(depth);
  // Using frame[0] after the call keeps every frame live until the overflow.
  return Recurse(depth + 1) + frame[0];
}

TEST_F(EntryTest, StackOverflowIsReportedFromTheAlternateStack) {
  // On POSIX the fault happens with the main thread's stack exhausted, and the handler runs on the
  // alternate stack that InstallAltStack set up.
  RunEntryInChild(
      [](ui::App&) {
        base::Log("глубина:", Recurse(0));
        return base::Status();
      },
      HasSubstr("Критическая ошибка: fatal signal SIGSEGV"));
  EXPECT_THAT(PanicReport(), StartsWith("Критическая ошибка: fatal signal SIGSEGV"));
  EXPECT_TRUE(base::Exists(tmp_.File(kErrorReportName)));
}

TEST_F(EntryTest, AbortIsReported) {
  // Expected to arrive as SIGABRT through the signal handler, with strsignal's text in
  // parentheses.
  RunEntryInChild([](ui::App&) -> base::Status { std::abort(); },
                  HasSubstr("Критическая ошибка: fatal signal SIGABRT"));
  EXPECT_THAT(PanicReport(),
              StartsWith("Критическая ошибка: fatal signal SIGABRT (Aborted)\n\n#0 "));
  EXPECT_TRUE(base::Exists(tmp_.File(kErrorReportName)));
}

TEST_F(EntryTest, ExceptionEscapingABackgroundThreadIsReported) {
  RunEntryInChild(
      [](ui::App&) {
        // The exception leaves the thread's function, which calls std::terminate; the report still
        // carries the exception's message.
        std::thread([] { throw std::runtime_error("фоновый сбой"); }).join();
        return base::Status();
      },
      HasSubstr("Критическая ошибка: фоновый сбой"));
  // Frame #0 follows the blank line, which shows a trace was captured.
  EXPECT_THAT(PanicReport(), StartsWith("Критическая ошибка: фоновый сбой\n\n#0 "));
  EXPECT_THAT(ErrorReport(), HasSubstr("Подробности в файле:\n" + LogPath()));
}

}  // namespace
}  // namespace app
