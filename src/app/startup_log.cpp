/*
 * Opens the startup log, points the logger at it once per process, and builds the failure text.
 * openStartupLog tries the executable's directory, then the temporary one. setupStartupLog keeps
 * the chosen path in a function-local static, and callers pass that path to failVisible, which
 * reads the log's tail. The text is the message, then the file line and tail when present, then
 * the OpenGL advice.
 */
#include "app/startup_log.h"

#include <iostream>
#include <mutex>

#include "app/error_report.h"
#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"

namespace app {
namespace {

constexpr uint32_t kLogPerm = 0644;

std::optional<OpenedLog> OpenIn(const std::string& dir) {
  std::string path = base::JoinPath(dir, kStartupLogName);
  auto file = base::OpenTruncated(path, kLogPerm);
  if (!file) return std::nullopt;
  return OpenedLog{*file, path};
}

}  // namespace

std::optional<OpenedLog> openStartupLog(const base::Result<std::string>& exe_path,
                                        const std::string& temp_dir) {
  if (exe_path) {
    // A failure to open beside the executable falls through to temp_dir instead of giving up.
    if (auto log = OpenIn(base::DirName(*exe_path))) return log;
  }
  return OpenIn(temp_dir);
}

std::string setupStartupLog() {
  static std::once_flag once;
  static std::string log_path;
  std::call_once(once, [] {
    auto exe = base::ExecutablePath();
    auto log = openStartupLog(exe, base::TempDir());
    if (!log) return;  // the logger keeps writing to standard error only
    log_path = log->path;
    base::RedirectLogToFile(log->file);
    base::Log("=== Вельмира старт ===");
    base::Log("лог:", log_path);
    if (exe) base::Log("exe:", *exe);
  });
  return log_path;
}

std::string readStartupLogTail(const std::string& path, size_t max_bytes) {
  if (path.empty()) return {};
  auto data = base::ReadFile(path);
  if (!data) return {};
  // With 10000 bytes and max_bytes 2500, this keeps bytes 7500 to 9999, even when the cut lands
  // inside a UTF-8 character.
  if (data->size() > max_bytes) return data->substr(data->size() - max_bytes);
  return std::move(*data);
}

std::string composeFailureMessage(const std::string& log_path, const std::string& message,
                                  const std::string& tail) {
  std::string text = message;
  if (!log_path.empty()) text += kDetailsInFile + log_path;
  if (!tail.empty()) text += kLogTailHeader + tail;
  text += kOpenGLAdvice;
  return text;
}

void failVisible(const std::string& log_path, const std::string& message) {
  std::string text =
      composeFailureMessage(log_path, message, readStartupLogTail(log_path, kLogTailBytes));
  showStartupError(text);
  std::cerr << text << '\n' << std::flush;
}

}  // namespace app
