// The process-wide logger.
//
// Every log line of the program goes through here. Before the startup log is set up, lines go to
// standard error as "YYYY/MM/DD HH:MM:SS message"; after RedirectLogToFile they go to the log file
// first and then to standard error as "YYYY/MM/DD HH:MM:SS.ffffff message". Any thread may log at
// any time; each line reaches each destination whole.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "base/gofmt.h"

namespace base {

// The text of one operand of Log (the %v form).
inline std::string LogText(std::string_view s) { return std::string(s); }
inline std::string LogText(const char* s) { return s ? std::string(s) : std::string(); }
inline std::string LogText(const std::string& s) { return s; }
inline std::string LogText(bool b) { return b ? "true" : "false"; }
inline std::string LogText(const Error& e) { return e.message(); }
std::string LogText(double v);
template <class Rep, class Period>
std::string LogText(std::chrono::duration<Rep, Period> d) {
  return FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(d));
}
template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
std::string LogText(T v) {
  return std::to_string(v);
}

// Writes one line (a line feed is added unless the message ends with one).
void LogMessage(std::string_view message);

// One line from several operands, joined by single spaces.
template <class... Args>
void Log(const Args&... operands) {
  std::string line;
  bool first = true;
  ((line += first ? "" : " ", line += LogText(operands), first = false), ...);
  LogMessage(line);
}

template <class... Args>
void Logf(fmt::format_string<Args...> f, Args&&... args) {
  LogMessage(fmt::format(f, std::forward<Args>(args)...));
}

// Points the logger at `file` (then standard error) with microsecond time stamps. `file` stays
// owned by the caller and must stay open for the rest of the process.
void RedirectLogToFile(FILE* file);

// Whether lines also go to standard error (on by default). Fuzz targets and benchmarks that
// would drown in lines turn it off; the log file and captures still get every line.
void SetLogToStandardError(bool on);

// Formats the time stamp prefix of a log line ("2026/12/15 12:14:01.123456 ").
std::string LogTimestamp(std::chrono::system_clock::time_point t, bool microseconds);

// Records the messages (without time stamps) logged while it exists. For tests.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const;
  // Number of captured lines that contain `needle`.
  size_t Count(std::string_view needle) const;
  bool Contains(std::string_view needle) const { return Count(needle) > 0; }
  void Clear();

 private:
  friend void LogMessage(std::string_view);
  void Add(std::string line);
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace base
