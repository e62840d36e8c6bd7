// Facts about the process and the machine. Thread-safe.
#pragma once

#include <optional>
#include <string>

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

// Test seams: while set, the functions above answer the given value instead of asking the
// system. The program itself never sets them.
namespace testing {
void OverrideExecutablePath(std::optional<std::string> path);
void OverrideHostName(std::optional<std::string> name);
}  // namespace testing

}  // namespace base
