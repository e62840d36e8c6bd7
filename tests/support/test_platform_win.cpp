#include <stdlib.h>

#include "base/winapi.h"
#include "file_modes.h"
#include "scoped_env.h"

namespace testsupport {

// The wide variants: the values hold UTF-8 paths, which the narrow ones would read in the ANSI
// code page. _wputenv_s changes the process environment that the system calls read as well.
std::optional<std::string> GetEnv(const std::string& name) {
  auto wide = base::WidenUTF8(name);
  const wchar_t* v = wide ? _wgetenv(wide->c_str()) : nullptr;
  if (v == nullptr) return std::nullopt;
  return base::NarrowUTF16(v);
}

void SetEnv(const std::string& name, const std::optional<std::string>& value) {
  auto wide_name = base::WidenUTF8(name);
  auto wide_value = base::WidenUTF8(value.value_or(""));
  if (!wide_name || !wide_value) return;
  _wputenv_s(wide_name->c_str(), wide_value->c_str());  // an empty value removes the variable
}

}  // namespace testsupport

namespace testsupport {

uint32_t ExpectedFileBits(uint32_t perm) {
  return (perm & 0200) != 0 ? 0666 : 0444;
}

}  // namespace testsupport
