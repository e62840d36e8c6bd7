// The system calls behind paths.h; one implementation file per platform.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace base::platform {
Result<std::string> ExecutablePath();
Result<std::string> HostName();
std::string TempDir();
Result<std::string> HomeDir();
std::vector<std::string> FontDirs();
}  // namespace base::platform
