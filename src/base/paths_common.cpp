/*
 * Routes each path query to the platform layer. The executable path, host name and home directory
 * first answer a test override when one is set; the temp and font folders have none.
 */
#include <mutex>

#include "base/paths.h"
#include "base/paths_platform.h"

namespace base {
namespace {

// Guards all three overrides. Each getter reads its override under it and releases it before the
// system call, so a slow lookup never holds the lock.
std::mutex override_mu;
std::optional<std::string> exe_override;
std::optional<std::string> host_override;
std::optional<std::string> home_override;

}  // namespace

Result<std::string> ExecutablePath() {
  {
    std::lock_guard lock(override_mu);
    if (exe_override) return *exe_override;
  }
  return platform::ExecutablePath();
}

Result<std::string> HostName() {
  {
    std::lock_guard lock(override_mu);
    if (host_override) return *host_override;
  }
  return platform::HostName();
}

std::string TempDir() { return platform::TempDir(); }
Result<std::string> HomeDir() {
  {
    std::lock_guard lock(override_mu);
    if (home_override) return *home_override;
  }
  return platform::HomeDir();
}

std::vector<std::string> FontDirs() {
  return platform::FontDirs();
}

namespace testing {
void OverrideExecutablePath(std::optional<std::string> path) {
  std::lock_guard lock(override_mu);
  exe_override = std::move(path);
}
void OverrideHostName(std::optional<std::string> name) {
  std::lock_guard lock(override_mu);
  host_override = std::move(name);
}
void OverrideHomeDir(std::optional<std::string> dir) {
  std::lock_guard lock(override_mu);
  home_override = std::move(dir);
}
}  // namespace testing

}  // namespace base
