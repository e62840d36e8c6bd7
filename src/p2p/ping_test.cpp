/*
 * Checks that pings round-trip across the int64 range, that the prefix must match case exactly,
 * and that bodies which are missing, not JSON, mistyped, followed by trailing text or larger than
 * one member are refused.
 */
#include "p2p/ping.h"

#include <gtest/gtest.h>

#include <limits>

namespace p2p {
namespace {

TEST(Ping, BuildAndParse) {
  EXPECT_EQ(BuildPing(7), "PNG1{\"seq\":7}");
  EXPECT_EQ(ParsePingSeq(BuildPing(7)), 7);
  // Extreme values, including the int64 maximum, must come back exactly.
  for (int64_t seq : {int64_t(0), int64_t(-3), std::numeric_limits<int64_t>::max()}) {
    EXPECT_EQ(ParsePingSeq(BuildPing(seq)), seq);
  }
}

TEST(Ping, Recognition) {
  EXPECT_TRUE(IsPingMessage("PNG1"));
  EXPECT_TRUE(IsPingMessage("PNG1anything"));
  EXPECT_FALSE(IsPingMessage("PNG"));
  EXPECT_FALSE(IsPingMessage("png1{}"));
  EXPECT_FALSE(IsPingMessage("INP1{}"));
}

TEST(Ping, UndecodableBodiesFail) {
  for (std::string_view msg :
       {"PNG1", "PNG1not json", "PNG1{\"seq\":\"7\"}", "PNG1[1]", "PNG1{\"seq\":1.5}",
        "PNG1{\"seq\":7} trailing", "INP1{\"seq\":7}"}) {
    EXPECT_EQ(ParsePingSeq(msg), std::nullopt) << msg;
  }
  // Key case does not matter to the reader.
  EXPECT_EQ(ParsePingSeq("PNG1{\"Seq\":9}"), 9);
}

TEST(Ping, ABodyOfMoreThanItsOneMemberIsRefused) {
  EXPECT_EQ(ParsePingSeq(R"(PNG1{"seq":7})"), 7);
  // A repeated key counts as a second member, so the message is refused rather than the last value
  // winning.
  EXPECT_EQ(ParsePingSeq(R"(PNG1{"seq":7,"seq":8})"), std::nullopt);
  EXPECT_EQ(ParsePingSeq(R"(PNG1{"seq":7,"pad":"x"})"), std::nullopt);
}

}  // namespace
}  // namespace p2p
