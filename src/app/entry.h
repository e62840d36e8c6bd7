// The program entry's start-up sequence, with the window run passed in so tests can drive it
// without a display.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "ui/app.h"

namespace app {

// The GUI application identifier (reverse-domain form).
inline constexpr char kAppID[] = "ru.velmira.desktop";

// A window that closes without error sooner than this after "запуск UI…" is taken to mean the
// OpenGL interface never came up.
inline constexpr std::chrono::nanoseconds kVeryFastExit = std::chrono::seconds(3);

inline constexpr char kVeryFastExitMessage[] =
    "Окно программы не открылось (очень быстрый выход).\n"
    "Обычно это значит, что видеокарта/драйвер не поддерживает OpenGL,\n"
    "который нужен для интерфейса.";

// The message failVisible must show once the window run has ended with `result` after `elapsed`:
// the start-up failure for an error, the very-fast-exit message for a clean run shorter than
// kVeryFastExit, otherwise nothing.
std::optional<std::string> exitFailureMessage(const base::Status& result,
                                              std::chrono::nanoseconds elapsed);

// The log line written when the window run has ended.
std::string uiFinishedLogLine(const base::Status& result, std::chrono::nanoseconds elapsed);

using RunUi = std::function<base::Status(ui::App&)>;

// Sets up the startup log and the crash handler, creates the application with its icon, runs
// `run_ui` (ui::RunAppWith in the program), and shows at most one failure message: for an error,
// for a very fast exit, or for an exception that escaped `run_ui`. Returns the exit status, 0.
// Main thread, once per process.
int runEntry(const RunUi& run_ui);

}  // namespace app
