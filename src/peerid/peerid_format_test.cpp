#include "peerid/peerid_format.h"

#include <gtest/gtest.h>

namespace peerid {
namespace {

TEST(FormatPeerIDDisplay, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "—"},
      {"   ", "—"},
      {"abc", "abc"},
      {"  12-3 456 ", "123 456"},
      {"123456789", "123 456 789"},
      {"1234567890", "123 456 789 0"},
      {"1234", "123 4"},
      {"٣٤٥", "٣٤٥"},  // other scripts' digits are no digits
  };
  for (const auto& c : cases) EXPECT_EQ(FormatPeerIDDisplay(c.in), c.want) << c.in;
}

TEST(NormalizePeerID, Table) {
  EXPECT_EQ(NormalizePeerID("123 456 789"), "123456789");
  EXPECT_EQ(NormalizePeerID("12-34x5"), "12345");
  EXPECT_EQ(NormalizePeerID("٣٤٥"), "");
  EXPECT_EQ(NormalizePeerID(FormatPeerIDDisplay("000123456")), "000123456");
}

}  // namespace
}  // namespace peerid
