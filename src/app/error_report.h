// The error report file and the start-up failure box.
//
// Main thread, or the crash handler on the failing thread.
#pragma once

#include <string>

namespace app {

inline constexpr char kErrorReportName[] = "lumora_error.txt";
inline constexpr char kBoxCaption[] = "Вельмира";

// Where the last failure text is kept: lumora_error.txt in the system temporary directory.
std::string errorReportPath();

// The box text: `text` and a note naming the report file.
std::string errorBoxText(const std::string& text, const std::string& report_path);

// Writes `text` to the error report file (0644; a write error is ignored) and shows it in an
// error box naming that file. Blocks until the user closes the box.
void showStartupError(const std::string& text);

}  // namespace app
