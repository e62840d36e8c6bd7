/*
 * Checks the crypto helpers against fixed known answers, encode-decode round trips and inputs the
 * decoders must refuse, and checks RandomBelow by drawing many values.
 */
#include "base/crypto.h"

#include <gtest/gtest.h>

#include <set>

namespace base {
namespace {

TEST(Crypto, KnownDigests) {
  // Known-answer vectors: the hex text pins both the digest bytes and HexEncode's lower-case
  // output.
  EXPECT_EQ(HexEncode(Sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // RFC 4231 test case 2.
  EXPECT_EQ(HexEncode(HmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(Base64, RoundTripAndStrictDecoding) {
  for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar", "\xff\x00\x10"}) {
    auto back = Base64Decode(Base64Encode(s));
    ASSERT_TRUE(back) << s;
    EXPECT_EQ(*back, s);
  }
  EXPECT_EQ(Base64Encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(Base64Encode("fo"), "Zm8=");
  EXPECT_EQ(*Base64Decode("Zm9v\r\nYmFy"), "foobar");
  // Each is refused for its own reason: missing padding, data after padding, padding in the
  // middle, a character outside the alphabet, too much padding, and a trailing "-", which the
  // standard alphabet lacks.
  for (const char* bad : {"Zm8", "Zm8=a", "Zm=8", "Zm9v!mFy", "Z===", "Zm9vYmFy-"}) {
    EXPECT_FALSE(Base64Decode(bad)) << bad;
  }
}

TEST(Hex, BothCasesAndErrors) {
  EXPECT_EQ(*HexDecode("0aFf"), std::string("\x0a\xff", 2));
  EXPECT_EQ(HexEncode(std::string("\x0a\xff", 2)), "0aff");
  auto odd = HexDecode("abc");
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().message(), "encoding/hex: odd length hex string");
  auto bad = HexDecode("zz");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "encoding/hex: invalid byte: U+007A 'z'");
  EXPECT_FALSE(HexDecode("aa:bb"));
}

TEST(Random, BelowStaysInRangeAndCoversIt) {
  std::set<uint64_t> seen;
  // With 2000 draws over six values the chance that one value never shows up is negligible, so a
  // missing value points at the mapping rather than at luck.
  for (int i = 0; i < 2000; ++i) {
    auto v = RandomBelow(6);
    ASSERT_TRUE(v);
    ASSERT_LT(*v, 6u);
    seen.insert(*v);
  }
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_FALSE(RandomBelow(0));
}

TEST(ConstantTimeEqual, LengthAndBytes) {
  EXPECT_TRUE(ConstantTimeEqual("", ""));
  EXPECT_TRUE(ConstantTimeEqual("abc", "abc"));
  EXPECT_FALSE(ConstantTimeEqual("abc", "abd"));
  EXPECT_FALSE(ConstantTimeEqual("abc", "ab"));
}

}  // namespace
}  // namespace base
