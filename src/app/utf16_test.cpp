#include "app/utf16.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(ToUTF16Z, ConvertsEveryPlane) {
  struct Case {
    std::string in;
    std::u16string want;
  };
  const Case cases[] = {
      {"", u""},
      {"OK", u"OK"},
      {"Вельмира", u"Вельмира"},
      {"«№ 5» — …", u"«№ 5» — …"},
      {"a\xF0\x9F\x98\x80z", u"a\xD83D\xDE00z"},  // U+1F600 becomes a surrogate pair
      {"x\xFFy", u"x\xFFFDy"},                    // a stray byte becomes U+FFFD
      {"\xD0", u"\xFFFD"},                        // a cut multi-byte sequence too
  };
  for (const Case& c : cases) {
    auto got = ToUTF16Z(c.in);
    ASSERT_TRUE(got) << c.in;
    EXPECT_EQ(*got, c.want) << c.in;
    EXPECT_EQ(got->c_str()[got->size()], u'\0');
  }
}

TEST(ToUTF16Z, RefusesTextWithNul) {
  EXPECT_FALSE(ToUTF16Z(std::string("Ошибка\0скрытый хвост", 33)));
  EXPECT_FALSE(ToUTF16Z(std::string(1, '\0')));
}

}  // namespace
}  // namespace app
