/*
 * Unit tests of the UTF-8 helpers: code-point counts where each invalid byte counts alone, strict
 * validity, prefix cutting and encoding, Unicode-aware trimming and ASCII-only case folding.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace base {
namespace {

// Makes a failing text printable in a test message: ASCII bytes stay as they are, and every byte
// from 0x80 up becomes a backslash, an x and the byte's decimal value.
std::string QuoteForTest(std::string_view s) {
  std::string out;
  for (unsigned char c : s) out += c < 0x80 ? std::string(1, char(c)) : "\\x" + std::to_string(c);
  return out;
}

TEST(Utf8, RuneCountCountsInvalidBytesSingly) {
  EXPECT_EQ(RuneCount(""), 0u);
  EXPECT_EQ(RuneCount("абвгдЁ"), 6u);
  // Two invalid bytes between two letters each count as one code point, so 2 + 2 = 4.
  EXPECT_EQ(RuneCount("a\xff\xfe" "b"), 4u);
  EXPECT_EQ(RuneCount("\xd0"), 1u);          // truncated two-byte sequence
  EXPECT_EQ(RuneCount("\xed\xa0\x80"), 3u);  // an encoded surrogate is invalid
  EXPECT_EQ(RuneCount("😀"), 1u);
}

TEST(Utf8, ValidUTF8AcceptsOnlyWholeScalarValues) {
  for (std::string_view ok : {"", "plain ascii", "Привет, мир", "😀 и ё", "\x7f"}) {
    EXPECT_TRUE(ValidUTF8(ok)) << ok;
  }
  for (std::string_view bad :
       {"a\xff", "\xd0", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80", "текст\xd0"}) {
    EXPECT_FALSE(ValidUTF8(bad)) << QuoteForTest(bad);
  }
}

TEST(Utf8, FirstRunesAndEncode) {
  EXPECT_EQ(FirstRunes("МойКод12", 6), "МойКод");
  EXPECT_EQ(FirstRunes("ab", 6), "ab");
  EXPECT_EQ(EncodeRune(0x44F), "я");
  EXPECT_EQ(EncodeRune(0x1F600), "😀");
  Rune r = DecodeRune("я");
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.rune, char32_t(0x44F));
  EXPECT_EQ(r.size, 2);
}

TEST(Utf8, TrimSpaceIsUnicodeAware) {
  EXPECT_EQ(TrimSpace("  x y \t\n"), "x y");
  EXPECT_EQ(TrimSpace("\u00a0\u3000код\u2003"), "код");
  EXPECT_EQ(TrimSpace("   "), "");
  // A lone invalid byte is not white space, so trimming stops at it and only the trailing blank
  // goes.
  EXPECT_EQ(TrimSpace("\xff "), "\xff");
}

TEST(Utf8, AsciiCase) {
  EXPECT_EQ(ToLowerASCII("TiLeS"), "tiles");
  EXPECT_TRUE(EqualFoldASCII("peerId", "PEERID"));
  EXPECT_FALSE(EqualFoldASCII("peerId", "peerIdx"));
}

}  // namespace
}  // namespace base
