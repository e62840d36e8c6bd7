/*
 * UTF-8 helpers built on DecodeRune, which reads one code point from the front of a string and
 * reports its value, byte length and validity. The other helpers step through a string by the
 * lengths it returns. EncodeRune goes the other way, and the rest trim Unicode spaces and fold
 * ASCII case.
 */
#include "base/utf8.h"

#include <cstdint>

namespace base {

Rune DecodeRune(std::string_view s) {
  if (s.empty()) return {};
  auto b = [&](size_t i) { return uint8_t(s[i]); };
  uint8_t c0 = b(0);
  if (c0 < 0x80) return {char32_t(c0), 1, true};
  auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  // Lead bytes 0xC0 and 0xC1 could only encode values below 0x80 in two bytes, so the range starts
  // at 0xC2. Example: D1 8F gives (0x11 << 6) | 0x0F = 0x44F.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (!cont(1)) return {};
    return {char32_t(((c0 & 0x1F) << 6) | (b(1) & 0x3F)), 2, true};
  }
  if (c0 >= 0xE0 && c0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return {};
    char32_t r = char32_t(((c0 & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F));
    // Overlong forms and UTF-16 surrogate values are refused.
    if (r < 0x800 || (r >= 0xD800 && r <= 0xDFFF)) return {};
    return {r, 3, true};
  }
  if (c0 >= 0xF0 && c0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return {};
    char32_t r = char32_t(((c0 & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) |
                          (b(3) & 0x3F));
    if (r < 0x10000 || r > 0x10FFFF) return {};
    return {r, 4, true};
  }
  // Continuation bytes, 0xC0, 0xC1 and lead bytes from 0xF5 up end here as invalid.
  return {};
}

bool ValidUTF8(std::string_view s) {
  while (!s.empty()) {
    // ASCII runs are the common case: skipped without decoding.
    if (uint8_t(s[0]) < 0x80) {
      s.remove_prefix(1);
      continue;
    }
    Rune r = DecodeRune(s);
    if (!r.valid) return false;
    s.remove_prefix(size_t(r.size));
  }
  return true;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(size_t(DecodeRune(s).size));
    ++n;
  }
  return n;
}

std::string_view FirstRunes(std::string_view s, size_t n) {
  size_t pos = 0;
  for (size_t i = 0; i < n && pos < s.size(); ++i) pos += size_t(DecodeRune(s.substr(pos)).size);
  return s.substr(0, pos);
}

std::string EncodeRune(char32_t r) {
  std::string out;
  // Values past U+10FFFF and surrogates are written as U+FFFD. Example: 0x44F gives 0xC0 | 0x11 =
  // D1, then 0x80 | 0x0F = 8F.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out += char(r);
  } else if (r < 0x800) {
    out += char(0xC0 | (r >> 6));
    out += char(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += char(0xE0 | (r >> 12));
    out += char(0x80 | ((r >> 6) & 0x3F));
    out += char(0x80 | (r & 0x3F));
  } else {
    out += char(0xF0 | (r >> 18));
    out += char(0x80 | ((r >> 12) & 0x3F));
    out += char(0x80 | ((r >> 6) & 0x3F));
    out += char(0x80 | (r & 0x3F));
  }
  return out;
}

bool IsUnicodeSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      // Also U+2000 to U+200A, the run of typographic spaces.
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    if (!r.valid || !IsUnicodeSpace(r.rune)) break;
    s.remove_prefix(size_t(r.size));
  }
  while (!s.empty()) {
    // Find the start of the last code point: step back over continuation bytes (at most 3).
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (uint8_t(s[start]) & 0xC0) == 0x80) --start;
    Rune r = DecodeRune(s.substr(start));
    // The last code point must decode to exactly the bytes up to the end; a lone continuation byte
    // or a cut-off sequence stops the trim.
    if (!r.valid || start + size_t(r.size) != s.size() || !IsUnicodeSpace(r.rune)) break;
    s.remove_suffix(size_t(r.size));
  }
  return s;
}

std::string TrimSpaceCopy(std::string_view s) { return std::string(TrimSpace(s)); }

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  // Comparing sizes first skips the two copies when the lengths differ.
  return a.size() == b.size() && ToLowerASCII(a) == ToLowerASCII(b);
}

}  // namespace base
