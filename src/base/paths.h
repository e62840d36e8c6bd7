// Facts about the process and the machine. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace base {

// Full path of the running executable.
Result<std::string> ExecutablePath();
// The system temporary directory ($TMPDIR, else /tmp; on Windows GetTempPath).
std::string TempDir();
// The current user's home directory.
Result<std::string> HomeDir();
// The computer's host name.
Result<std::string> HostName();
// The folders where the system keeps installed font files, the system-wide ones first (Windows:
// the Fonts folder, then the user's own fonts folder; Linux: the usual homes of DejaVu Sans).
std::vector<std::string> FontDirs();

// Test seams: while set, the functions above answer the given value instead of asking the
// system. The program itself never sets them.
namespace testing {
void OverrideExecutablePath(std::optional<std::string> path);
void OverrideHostName(std::optional<std::string> name);
// HomeDir: on Windows the profile folder comes from the system, not from the environment.
void OverrideHomeDir(std::optional<std::string> dir);
}  // namespace testing

}  // namespace base
