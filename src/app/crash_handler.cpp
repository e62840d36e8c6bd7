/*
 * installCrashHandler stores the log path in a heap string and sends std::terminate and fatal
 * signals to ReportAndExit. That function lets only the first failing thread report: it logs,
 * writes the panic file and shows the report through reportCrash, then ends the process with
 * status 0. Later threads wait.
 */
#include "app/crash_handler.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/crash_platform.h"
#include "app/startup_log.h"
#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"

namespace app {
namespace {

// Set once by installCrashHandler, before any handler can run; read-only afterwards.
std::string* installed_log_path = nullptr;
// Shared by all threads, so the first thread to set it is the only one that reports.
std::atomic<bool> reporting{false};
// Per thread, so a new failure raised while this thread is reporting can be detected.
thread_local bool reporting_on_this_thread = false;

[[noreturn]] void ReportAndExit(const std::string& what) {
  // A fault inside the report code would otherwise come back here and loop.
  if (reporting_on_this_thread) std::_Exit(0);  // failed while reporting: the report is lost
  reporting_on_this_thread = true;
  // exchange returns the earlier value, so only the first caller sees false and goes on to report.
  if (reporting.exchange(true)) {
    // Another thread is already reporting; it ends the process once the user has seen it.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  reportCrash(installed_log_path != nullptr ? *installed_log_path : std::string(), what,
              platform::CaptureStackTrace());
  std::_Exit(0);
}

void OnTerminate() {
  std::exception_ptr e = std::current_exception();
  // std::terminate can be reached with no active exception, e.g. by a direct call.
  ReportAndExit(e ? describeException(e) : "std::terminate без исключения");
}

}  // namespace

std::string panicReportPath() {
  return base::JoinPath(base::TempDir(), kPanicReportName);
}

std::string crashReportText(const std::string& what, const std::string& stack) {
  return "Критическая ошибка: " + what + "\n\n" + stack;
}

std::string describeException(std::exception_ptr e) {
  if (!e) return "нет исключения";
  try {
    // Rethrowing is how the exception's type is found, so the right catch clause can describe it.
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "исключение типа " + platform::CurrentExceptionTypeName();
  }
}

void reportCrash(const std::string& log_path, const std::string& what, const std::string& stack) {
  std::string report = crashReportText(what, stack);
  base::LogMessage(report);
  (void)base::WriteFile(panicReportPath(), report, 0644);
  failVisible(log_path, report);
}

void installCrashHandler(const std::string& log_path) {
  // A later call reuses the same string, and the string is never freed, so handlers that run late
  // in exit can still read it.
  if (installed_log_path == nullptr) installed_log_path = new std::string;  // outlives exit
  *installed_log_path = log_path;
  std::set_terminate(OnTerminate);
  platform::InstallFatalHandlers(ReportAndExit);
}

}  // namespace app
