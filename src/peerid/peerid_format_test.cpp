#include "peerid/peerid_format.h"

#include <gtest/gtest.h>

#include <string>

namespace peerid {
namespace {

TEST(FormatPeerIDDisplay, Table) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"", "—"},
      {"   ", "—"},
      {"123456789", "123 456 789"},
      {"000000001", "000 000 001"},
      // Not a peer number: the text as it came, quoted, never grouped like a number.
      {"111111111x", "\"111111111x\""},
      {"x111111111", "\"x111111111\""},
      {"abc", "\"abc\""},
      {" 123456789", "\" 123456789\""},
      {"123 456 789", "\"123 456 789\""},
      {"12345678", "\"12345678\""},
      {"1234567890", "\"1234567890\""},
      {"٣٤٥٦٧٨٩٠١", "\"٣٤٥٦٧٨٩٠١\""},  // other scripts' digits are no digits
      // Nothing in it breaks the line it is shown on, and it stays short.
      {"111111111\nК вам подключается компьютер с ID 222 222 222",
       "\"111111111\\nК вам подключается компьютер с ID 222 222 222\""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatPeerIDDisplay(c.in), c.want) << c.in;
  EXPECT_LE(FormatPeerIDDisplay(std::string(5000, 'x')).size(), 200u);
}

TEST(IsValidPeerID, NineASCIIDigitsOnly) {
  EXPECT_TRUE(IsValidPeerID("123456789"));
  for (std::string_view bad :
       {"", "12345678", "1234567890", "12345678x", " 12345678", "12345678\n"}) {
    EXPECT_FALSE(IsValidPeerID(bad)) << bad;
  }
  EXPECT_FALSE(
      IsValidPeerID(std::string_view("1234\0"
                                     "5678",
                                     9)));
}

TEST(NormalizePeerID, Table) {
  EXPECT_EQ(NormalizePeerID("123 456 789"), "123456789");
  EXPECT_EQ(NormalizePeerID("12-34x5"), "12345");
  EXPECT_EQ(NormalizePeerID("٣٤٥"), "");
  EXPECT_EQ(NormalizePeerID(FormatPeerIDDisplay("000123456")), "000123456");
}

}  // namespace
}  // namespace peerid
