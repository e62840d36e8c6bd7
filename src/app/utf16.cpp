/*
 * Converts UTF-8 to UTF-16, refusing text with a NUL and splitting code points above U+FFFF into
 * surrogate pairs.
 */
#include "app/utf16.h"

#include "base/utf8.h"

namespace app {

std::optional<std::u16string> ToUTF16Z(std::string_view utf8) {
  if (utf8.find('\0') != std::string_view::npos) return std::nullopt;
  std::u16string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    base::Rune r = base::DecodeRune(utf8);
    utf8.remove_prefix(size_t(r.size));
    char32_t c = r.rune;
    if (c < 0x10000) {
      out.push_back(char16_t(c));
    } else {
      // For U+1F600, subtracting 0x10000 leaves 0xF600, which gives 0xD83D then 0xDE00.
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    }
  }
  return out;
}

}  // namespace app
