/*
 * Answers the path queries on POSIX systems from /proc, libc and the environment.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/paths_platform.h"

namespace base::platform {

Result<std::string> ExecutablePath() {
  std::vector<char> buf(4096);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return Fail(SystemError("readlink", "/proc/self/exe", errno));
  // readlink writes no terminating NUL, so the string is built from the returned length n.
  return std::string(buf.data(), size_t(n));
}

Result<std::string> HostName() {
  char buf[256] = {};
  // The buffer starts zeroed and gethostname may use all but its last byte, so a terminator stays
  // in place.
  if (gethostname(buf, sizeof buf - 1) != 0) return Fail(SystemError("gethostname", "", errno));
  return std::string(buf);
}

std::string TempDir() {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/tmp");
}

Result<std::string> HomeDir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home);
  // When HOME is unset or empty, the user's entry in the password database supplies the folder.
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return std::string(pw->pw_dir);
  }
  return Fail("$HOME is not defined");
}

std::vector<std::string> FontDirs() {
  return {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu", "/usr/share/fonts/TTF",
          "/usr/local/share/fonts"};
}

}  // namespace base::platform
