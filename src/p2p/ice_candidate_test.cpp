/*
 * Tests the candidate payload both ways. They check the exact JSON written for full and bare
 * records, the round trip through the parser, and the fallback to a bare line for text that is not
 * a usable record.
 */
#include "p2p/ice_candidate.h"

#include <gtest/gtest.h>

namespace p2p {
namespace {

const char* kLine = "candidate:1 1 udp 2130706431 127.0.0.1 50000 typ host generation 0";

TEST(CandidatePayload, MembersInOrderWithNulls) {
  ICECandidateInit full{kLine, "0", 0, "abcd"};
  EXPECT_EQ(iceInitToPayload(full),
            std::string("{\"candidate\":\"") + kLine +
                "\",\"sdpMid\":\"0\",\"sdpMLineIndex\":0,\"usernameFragment\":\"abcd\"}");
  ICECandidateInit bare{kLine, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(iceInitToPayload(bare),
            std::string("{\"candidate\":\"") + kLine +
                "\",\"sdpMid\":null,\"sdpMLineIndex\":null,\"usernameFragment\":null}");
  // An empty line gives an empty payload even though the other three members are set.
  EXPECT_EQ(iceInitToPayload(ICECandidateInit{"", "0", 0, "x"}), "");
}

TEST(CandidatePayload, ParsesWhatIsSentAndFallsBackToABareLine) {
  auto round = parseCandidatePayload(iceInitToPayload({kLine, "data", 3, "uf"}));
  EXPECT_EQ(round.candidate, kLine);
  EXPECT_EQ(round.sdpMid, "data");
  EXPECT_EQ(round.sdpMLineIndex, 3);
  EXPECT_EQ(round.usernameFragment, "uf");

  // {} is an empty optional, so all three optional members are written as null and read back
  // unset.
  auto nulls = parseCandidatePayload(iceInitToPayload({kLine, std::nullopt, std::nullopt, {}}));
  EXPECT_EQ(nulls.candidate, kLine);
  EXPECT_FALSE(nulls.sdpMid);
  EXPECT_FALSE(nulls.sdpMLineIndex);

  // Each case falls back: a plain line, an empty candidate, a non-string candidate, a JSON array
  // and broken JSON. In each, the whole text becomes the candidate.
  for (std::string_view payload :
       {std::string_view(kLine), std::string_view("{\"candidate\":\"\",\"sdpMid\":\"0\"}"),
        std::string_view("{\"candidate\":5}"), std::string_view("[1,2]"),
        std::string_view("{broken")}) {
    auto init = parseCandidatePayload(payload);
    EXPECT_EQ(init.candidate, payload);
    EXPECT_FALSE(init.sdpMid);
    EXPECT_FALSE(init.sdpMLineIndex);
    EXPECT_FALSE(init.usernameFragment);
  }
}

TEST(CandidatePayload, MoreMembersThanTheDictionaryHasIsABareLine) {
  std::string four = iceInitToPayload({kLine, "0", 0, "uf"});
  EXPECT_EQ(parseCandidatePayload(four).sdpMid, "0");
  // Drops the closing brace and appends a fifth member, one past the dictionary's four.
  std::string five = four.substr(0, four.size() - 1) + R"(,"x":1})";
  auto init = parseCandidatePayload(five);
  EXPECT_EQ(init.candidate, five);
  EXPECT_FALSE(init.sdpMid);
}

}  // namespace
}  // namespace p2p
