/*
 * POSIX versions of the test helpers: environment variables go through getenv, setenv and
 * unsetenv, and expected file permission bits are exactly those requested.
 */
#include <stdlib.h>

#include "file_modes.h"
#include "scoped_env.h"

namespace testsupport {

std::optional<std::string> GetEnv(const std::string& name) {
  const char* v = getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// An existing value is overwritten; nullopt removes the variable.
void SetEnv(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

}  // namespace testsupport

namespace testsupport {

uint32_t ExpectedFileBits(uint32_t perm) {
  return perm;
}

}  // namespace testsupport
