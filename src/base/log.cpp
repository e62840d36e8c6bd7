/*
 * The process-wide logger state lives behind one mutex, shared by LogMessage, the setters and
 * every LogCapture. LogMessage takes the lock, stamps the line, writes it to the file and then
 * standard error, flushing each, and finally hands the bare message to each capture. Holding the
 * lock through all of this keeps each line whole and keeps the same order at every destination.
 * Captures register in their constructor and leave in their destructor.
 */
#include "base/log.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <ctime>

#include "base/local_time.h"

namespace base {
namespace {

struct LoggerState {
  std::mutex mu;
  FILE* file = nullptr;
  bool microseconds = false;
  bool to_stderr = true;
  std::vector<LogCapture*> captures;
};

LoggerState& State() {
  static LoggerState* state = new LoggerState;  // never destroyed: background threads log late
  return *state;
}

}  // namespace

std::string LogText(double v) {
  // Go's %v of a float: shortest round-trip digits; exponent form when the decimal exponent is
  // below -4 or at least 6 (1e+06, 1.5e-05).
  char buf[64];
  // The scientific form is made first only to learn the decimal exponent. 1234567.0 gives
  // "1.234567e+06" with an exponent of 6, so it is kept; 123456.0 has an exponent of 5, so it is
  // redone in fixed form as "123456".
  auto sci = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string s(buf, sci.ptr);
  size_t e = s.find('e');
  if (e == std::string::npos) return s;  // inf, nan
  int exp = std::atoi(s.c_str() + e + 1);
  if (v == 0 || (exp >= -4 && exp < 6)) {
    auto fixed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, fixed.ptr);
  }
  return s;
}

std::string LogTimestamp(std::chrono::system_clock::time_point t, bool microseconds) {
  std::tm tm = ToLocalTime(t).tm;
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  std::string out = buf;
  if (microseconds) {
    // Before 1970 the count is negative and so is its remainder: -1 us gives -1, which the next
    // line turns into 999999.
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count() %
              1000000;
    if (us < 0) us += 1000000;
    out += fmt::format(".{:06d}", us);
  }
  out += ' ';
  return out;
}

void LogMessage(std::string_view message) {
  auto now = std::chrono::system_clock::now();
  LoggerState& st = State();
  std::lock_guard lock(st.mu);
  std::string line = LogTimestamp(now, st.microseconds);
  line += message;
  // A message that already ends with a line feed gets no second one.
  if (line.empty() || line.back() != '\n') line += '\n';
  if (st.file != nullptr) {
    std::fwrite(line.data(), 1, line.size(), st.file);
    std::fflush(st.file);
  }
  if (st.to_stderr) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  // Captures get the message without its time stamp or added line feed. Add takes the capture's
  // own mutex inside the logger's lock; the capture's other methods take only their own mutex.
  for (LogCapture* c : st.captures) c->Add(std::string(message));
}

void RedirectLogToFile(FILE* file) {
  LoggerState& st = State();
  std::lock_guard lock(st.mu);
  st.file = file;
  // Time stamps stay at microseconds from here on, even after a later call with nullptr.
  st.microseconds = true;
}

void SetLogToStandardError(bool on) {
  LoggerState& st = State();
  std::lock_guard lock(st.mu);
  st.to_stderr = on;
}

LogCapture::LogCapture() {
  std::lock_guard lock(State().mu);
  State().captures.push_back(this);
}

LogCapture::~LogCapture() {
  std::lock_guard lock(State().mu);
  auto& v = State().captures;
  // Removes every occurrence of this capture under the logger's lock, so LogMessage never calls
  // Add on a destroyed capture.
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void LogCapture::Add(std::string line) {
  std::lock_guard lock(mu_);
  lines_.push_back(std::move(line));
}

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard lock(mu_);
  // Returns a copy made under the lock, so callers may read it while other threads keep logging.
  return lines_;
}

size_t LogCapture::Count(std::string_view needle) const {
  std::lock_guard lock(mu_);
  return size_t(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) {
    return l.find(needle) != std::string::npos;
  }));
}

void LogCapture::Clear() {
  std::lock_guard lock(mu_);
  lines_.clear();
}

}  // namespace base
