// The crash handler: turns a fatal failure into a report the user sees.
//
// Covered: an exception that escapes RunAppWith on the entry's call chain (the entry catches it,
// after RAII clean-up inside RunAppWith has run while it unwound), std::terminate (an exception
// escaping a noexcept function or a thread), and fatal signals (SIGSEGV, SIGABRT, SIGBUS, SIGFPE,
// SIGILL) on any thread. Each one logs "Критическая ошибка: …" with a stack trace, writes it to
// lumora_panic.txt in the temporary directory, shows it through failVisible, and ends the process
// with exit status 0.
#pragma once

#include <exception>
#include <string>

namespace app {

inline constexpr char kPanicReportName[] = "lumora_panic.txt";

// lumora_panic.txt in the system temporary directory.
std::string panicReportPath();

// "Критическая ошибка: <what>\n\n<stack>".
std::string crashReportText(const std::string& what, const std::string& stack);

// The text form of a failure value: what() of a std::exception, else the thrown type's name.
std::string describeException(std::exception_ptr e);

// Logs the report (one log call), writes it to lumora_panic.txt (0644; a write error is ignored)
// and shows it through failVisible. Returns when the user has closed the box.
void reportCrash(const std::string& log_path, const std::string& what, const std::string& stack);

// Installs the std::terminate handler and the fatal-signal handlers; they report with `log_path`
// and end the process with status 0. Call once, early, on the main thread.
void installCrashHandler(const std::string& log_path);

}  // namespace app
