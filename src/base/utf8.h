// UTF-8 and white-space helpers with the rules the program's texts rely on: an invalid byte is one
// code point of its own, white space is Unicode white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

struct Rune {
  char32_t rune = 0xFFFD;  // U+FFFD when !valid
  int size = 1;            // bytes consumed; 1 for an invalid byte
  bool valid = false;
};

// Decodes the first code point of a non-empty text.
Rune DecodeRune(std::string_view s);
// Whether every byte belongs to a valid UTF-8 sequence (no surrogates, nothing beyond U+10FFFF).
bool ValidUTF8(std::string_view s);
// Number of code points; every byte that does not start a valid sequence counts as one.
size_t RuneCount(std::string_view s);
// The first n code points (invalid bytes counted as above).
std::string_view FirstRunes(std::string_view s, size_t n);
std::string EncodeRune(char32_t r);

bool IsUnicodeSpace(char32_t r);
// The text without Unicode white space at either end.
std::string_view TrimSpace(std::string_view s);
std::string TrimSpaceCopy(std::string_view s);

std::string ToLowerASCII(std::string_view s);
bool EqualFoldASCII(std::string_view a, std::string_view b);

}  // namespace base
