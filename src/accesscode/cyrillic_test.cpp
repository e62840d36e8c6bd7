/*
 * Checks both Cyrillic predicates at the first and last member of each table range and just past
 * it, where that point lies outside every range, and then checks the whole Russian alphabet letter
 * by letter.
 */
#include "accesscode/cyrillic.h"

#include <gtest/gtest.h>

namespace accesscode {
namespace {

// Examples: 0x0485 and 0x0486 lie in the gap between the first two ranges, so both answers are
// false. 0x04C0 is a capital because 0x04C0 − 0x048A = 54 is even for the stride-2 range. 0x04CF
// is past 0x04CD and before 0x04D0, so it is not a capital.
TEST(Cyrillic, ScriptAndUpperCaseAtTheTableEdges) {
  struct Case {
    char32_t r;
    bool cyrillic;
    bool upper;
  } cases[] = {
      {0x03FF, false, false},  // Greek, just before the block
      {0x0400, true, true},    // Ѐ
      {0x0401, true, true},    // Ё
      {0x0404, true, true},    // Є
      {0x042F, true, true},    // Я
      {0x0430, true, false},   // а
      {0x0451, true, false},   // ё
      {0x0460, true, true},    // Ѡ
      {0x0461, true, false},   // ѡ
      {0x0480, true, true},    // Ҁ
      {0x0482, true, false},   // thousands sign
      {0x0484, true, false},   // combining mark of the script
      {0x0485, false, false},  // inherited combining marks
      {0x0486, false, false}, {0x0487, true, false},   {0x048A, true, true},  // Ҋ
      {0x04BF, true, false},  {0x04C0, true, true},                           // Ӏ palochka
      {0x04C1, true, true},                                                   // Ӂ
      {0x04C2, true, false},  {0x04CD, true, true},                           // Ӎ
      {0x04CE, true, false},  {0x04CF, true, false},                          // ӏ
      {0x04D0, true, true},   {0x052E, true, true},    {0x052F, true, false},
      {0x0530, false, false},  // Armenian
      {0x1C80, true, false},  {0x1C88, true, false},   {0x1C89, false, false},
      {0x1D2B, true, false},  {0x1D78, true, false},   {0x2DE0, true, false},
      {0x2DFF, true, false},  {0xA640, true, true},    {0xA641, true, false},
      {0xA66C, true, true},   {0xA66D, true, false},   {0xA680, true, true},
      {0xA69A, true, true},   {0xA69B, true, false},   {0xA69F, true, false},
      {0xA6A0, false, false},  // Bamum
      {0xFE2E, true, false},  {0xFE2F, true, false},   {0x1E030, true, false},
      {0x1E06D, true, false}, {0x1E06E, false, false}, {0x1E08F, true, false},
      {U'A', false, false},   {U'Z', false, false},    {U'5', false, false},
  };
  for (const auto& c : cases) {
    // std::hex prints the failing code point in the same hex form as the table.
    EXPECT_EQ(IsCyrillic(c.r), c.cyrillic) << std::hex << uint32_t(c.r);
    EXPECT_EQ(IsCyrillicUpper(c.r), c.upper) << std::hex << uint32_t(c.r);
  }
}

TEST(Cyrillic, RussianAlphabet) {
  // Ё at 0x0401 falls in the first upper range together with А–Я, which run up to 0x042F.
  for (char32_t r : std::u32string(U"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ")) {
    EXPECT_TRUE(IsCyrillicUpper(r)) << std::hex << uint32_t(r);
  }
  for (char32_t r : std::u32string(U"абвгдеёжзийклмнопрстуфхцчшщъыьэюя")) {
    EXPECT_TRUE(IsCyrillic(r)) << std::hex << uint32_t(r);
    // ё at 0x0451 is in the script range but past 0x042F, so it is not a capital.
    EXPECT_FALSE(IsCyrillicUpper(r)) << std::hex << uint32_t(r);
  }
}

}  // namespace
}  // namespace accesscode
