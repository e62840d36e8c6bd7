/*
 * Runs the program's start-up around a window run that the caller passes in. It opens the startup
 * log and installs the crash handler with that log's path, then creates the application. It times
 * the run on the steady clock, logs how the run ended, and hands at most one failure text to
 * failVisible or reportCrash.
 */
#include "app/entry.h"

#include <fmt/format.h>

#include "app/crash_handler.h"
#include "app/crash_platform.h"
#include "app/icon_resource.h"
#include "app/startup_log.h"
#include "base/gofmt.h"
#include "base/log.h"

namespace app {

std::optional<std::string> exitFailureMessage(const base::Status& result,
                                              std::chrono::nanoseconds elapsed) {
  if (!result) return "Не удалось запустить приложение:\n\n" + result.error().message();
  // Checked only after a successful run; the comparison is strict, so 2.9 s gives the message and
  // exactly 3 s does not.
  if (elapsed < kVeryFastExit) return std::string(kVeryFastExitMessage);
  return std::nullopt;
}

std::string uiFinishedLogLine(const base::Status& result, std::chrono::nanoseconds elapsed) {
  return fmt::format("UI завершился через {}, err={}", base::FormatDuration(elapsed),
                     result ? std::string("<nil>") : result.error().message());
}

int runEntry(const RunUi& run_ui) {
  std::string log_path = setupStartupLog();
  installCrashHandler(log_path);

  base::Log("создаём GUI-приложение", kAppID);
  ui::App application(kAppID);
  if (kIconPNGSize > 0) application.SetIcon({kIconResourceName, {kIconPNG, kIconPNGSize}});

  auto start = std::chrono::steady_clock::now();
  base::Log("запуск UI…");
  base::Status result;
  try {
    result = run_ui(application);
  } catch (...) {
    // Whatever RunAppWith set up has been cleaned up on the way here.
    reportCrash(log_path, describeException(std::current_exception()),
                platform::CaptureStackTrace());
    // Returns before the finished log line and exitFailureMessage, so the crash report is the only
    // message shown.
    return 0;
  }
  auto elapsed = std::chrono::steady_clock::now() - start;
  base::LogMessage(uiFinishedLogLine(result, elapsed));

  if (auto message = exitFailureMessage(result, elapsed)) failVisible(log_path, *message);
  return 0;
}

}  // namespace app
