// Host names to their lookup form on Windows: IdnToAscii of the system (normalisation and
// Punycode), after the ASCII letters are lowered, which the system leaves as written in labels
// that are ASCII already.
#include <windows.h>

#include "base/idna.h"
#include "base/utf8.h"
#include "base/winapi.h"

namespace base {

std::optional<std::string> ToASCIIHost(std::string_view host) {
  auto wide = WidenUTF8(ToLowerASCII(host));
  if (!wide) return std::nullopt;
  if (wide->empty()) return std::string();
  int n = IdnToAscii(0, wide->c_str(), int(wide->size()), nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring out(size_t(n), L'\0');
  n = IdnToAscii(0, wide->c_str(), int(wide->size()), out.data(), n);
  if (n <= 0) return std::nullopt;
  out.resize(size_t(n));
  return NarrowUTF16(out);
}

std::string ASCIIHostOrAsWritten(std::string_view host) {
  return ToASCIIHost(host).value_or(std::string(host));
}

}  // namespace base
