/*
 * Table tests for validation, trimming and comparison, and a statistical test that the generator's
 * codes are valid, use every symbol, put a capital at every position and almost never repeat.
 */
#include "accesscode/accesscode.h"

#include <gtest/gtest.h>

#include <set>

#include "base/utf8.h"

namespace accesscode {
namespace {

TEST(IsValidHostCode, Table) {
  struct Case {
    const char* name;
    std::string code;
    bool want;
  } cases[] = {
      {"digits and one capital", "Ж12345", true},
      {"all Russian letters", "ПриВет", true},
      {"spaces around", " \t Ж12345\n\u3000", true},
      {"only capital is Yo", "ё1234Ё", true},
      {"Ukrainian Ye", "Є12345", true},
      {"Palochka (capital)", "\u04C012345", true},
      {"Old Cyrillic capital from the extended-B block", "\uA64012345", true},
      {"Cyrillic small letters only", "привет", false},
      {"digits only", "123456", false},
      {"five characters", "Ж1234", false},
      {"seven characters", "Ж123456", false},
      {"seven capitals", "ЖЖЖЖЖЖЖ", false},
      {"Latin capital", "A12345", false},
      {"Latin capital among Cyrillic", "жжжжжA", false},
      {"Greek capital", "Δ12345", false},
      {"Arabic-Indic digit", "Ж1234٣", false},
      {"full-width digit", "Ж1234１", false},
      {"space inside", "Ж12 45", false},
      {"punctuation", "Ж1234-", false},
      {"combining mark outside the script", "Ж1234\u0485", false},
      {"invalid byte", "Ж1234\xff", false},
      {"truncated sequence", "Ж1234\xd0", false},
      {"empty", "", false},
      {"only spaces", "      ", false},
  };
  // Each case carries a name that is printed on failure. Note that "seven capitals" fails on
  // length alone and "only capital is Yo" passes on its last symbol.
  for (const auto& c : cases) EXPECT_EQ(IsValidHostCode(c.code), c.want) << c.name;
}

TEST(Normalize, TrimsUnicodeSpaceOnly) {
  // A no-break space and an em space are trimmed, while an inner space and an invalid byte are
  // left as they are.
  EXPECT_EQ(Normalize("\u00a0 Ж12345\u2003\n"), "Ж12345");
  EXPECT_EQ(Normalize("Ж1 2345"), "Ж1 2345");
  EXPECT_EQ(Normalize("жЖ\xff"), "жЖ\xff");
}

TEST(Equal, Table) {
  struct Case {
    const char* a;
    const char* b;
    bool want;
  } cases[] = {
      {"Ж12345", "Ж12345", true},
      {"  Ж12345 ", "Ж12345", true},
      {"Ж12345", "ж12345", false},  // case matters
      {"Е12345", "Ё12345", false},  // no letters folded together
      {"Ж12345", "Ж1234", false},
      {"Ж12345", "Ж123456", false},
      {"", "", true},
      {"", "Ж12345", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Equal(c.a, c.b), c.want) << c.a << " / " << c.b;
    // Each pair is checked in both orders, so Equal must give the same answer either way.
    EXPECT_EQ(Equal(c.b, c.a), c.want) << c.b << " / " << c.a;
  }
}

TEST(GenerateCode, CodesAreValidAndCoverTheAlphabet) {
  const std::u32string alphabet =
      U"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя0123456789";
  // The test keeps its own copy of the alphabet, so any change to the generator's alphabet makes
  // it fail.
  ASSERT_EQ(alphabet.size(), 76u);
  std::set<char32_t> seen;
  std::set<size_t> upper_positions;
  std::set<std::string> codes;
  // 3000 codes of 6 symbols each give 18000 draws, so each of the 76 symbols is expected about 237
  // times.
  const int kCodes = 3000;
  for (int i = 0; i < kCodes; ++i) {
    auto code = GenerateCode();
    ASSERT_TRUE(code) << code.error().message();
    ASSERT_TRUE(IsValidHostCode(*code)) << *code;
    ASSERT_EQ(base::RuneCount(*code), 6u) << *code;
    ASSERT_GE(code->size(), 6u);
    // The lengths are six one-byte digits at the least and six two-byte letters at the most.
    ASSERT_LE(code->size(), 12u);
    std::string_view rest = *code;
    for (size_t pos = 0; !rest.empty(); ++pos) {
      base::Rune r = base::DecodeRune(rest);
      rest.remove_prefix(size_t(r.size));
      ASSERT_NE(alphabet.find(r.rune), std::u32string::npos) << *code;
      seen.insert(r.rune);
      // An index below 33 means a capital, and its position is recorded for the check at the end.
      if (alphabet.find(r.rune) < 33) upper_positions.insert(pos);
    }
    codes.insert(*code);
  }
  // 18000 uniform draws leave no symbol out and put a capital at every position. Among about
  // 10^11 likely codes one repeat in 3000 happens once in tens of thousands of runs; more would
  // point at a broken random source.
  EXPECT_EQ(seen.size(), 76u);
  EXPECT_EQ(upper_positions.size(), 6u);
  // At most one repeated code is allowed among the 3000.
  EXPECT_GE(codes.size(), size_t(kCodes - 1));
}

}  // namespace
}  // namespace accesscode
