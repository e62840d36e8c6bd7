// The startup log and the start-up failure message.
//
// setupStartupLog runs first thing in the program entry; the rest runs on the main thread after
// the window has gone (or from the crash handler, on the failing thread).
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "base/error.h"

namespace app {

inline constexpr char kStartupLogName[] = "velmira_startup.log";
// How much of the log's end a failure message carries.
inline constexpr size_t kLogTailBytes = 2500;

inline constexpr char kDetailsInFile[] = "\n\nПодробности в файле:\n";
inline constexpr char kLogTailHeader[] = "\n\n--- конец лога ---\n";
inline constexpr char kOpenGLAdvice[] =
    "\n\nЧастая причина: видеодрайвер без OpenGL.\n"
    "1) Обновите драйвер видеокарты\n"
    "2) Или распакуйте архив целиком (рядом с exe должен лежать opengl32.dll от Mesa)";

struct OpenedLog {
  std::FILE* file = nullptr;  // stays open for the rest of the process
  std::string path;
};

// Opens velmira_startup.log write-only, truncated, 0644: in the directory of `exe_path` when it is
// known, otherwise (or when that fails) in `temp_dir`. Nothing when neither can be opened.
std::optional<OpenedLog> openStartupLog(const base::Result<std::string>& exe_path,
                                        const std::string& temp_dir);

// The first call opens the log (next to the executable, else in the temporary directory), points
// the process-wide logger at it and standard error, and logs the banner lines; every call returns
// the log's path, empty when no log file could be opened. Any thread; concurrent first calls set
// up once.
std::string setupStartupLog();

// The last `max_bytes` bytes of the file (the whole file when shorter), cut by bytes; empty when
// the file is empty or cannot be read.
std::string readStartupLogTail(const std::string& path, size_t max_bytes);

// The failure text: `message`, the log file line when `log_path` is known, the log tail when there
// is one, and the OpenGL advice.
std::string composeFailureMessage(const std::string& log_path, const std::string& message,
                                  const std::string& tail);

// Composes the failure text from `message` and the log's tail, shows it (showStartupError) and
// copies it to standard error. Blocks until the user closes the message box.
void failVisible(const std::string& log_path, const std::string& message);

}  // namespace app
