// The extension messages of the video track: what is built reads back, and what a careless or
// hostile other side might send is refused with a reason.
#include "p2p/video_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace p2p {
namespace {

TEST(VideoMessages, BuiltMessagesReadBack) {
  auto offer = ParseVideoMessage(BuildVideoOffer(VideoCodec::VP9, "v=0 offer"));
  ASSERT_TRUE(offer) << offer.error().message();
  EXPECT_EQ(offer->kind, VideoMessage::Kind::Offer);
  EXPECT_EQ(offer->codec, VideoCodec::VP9);
  EXPECT_EQ(offer->sdp, "v=0 offer");
  EXPECT_EQ(base::json::Marshal(BuildVideoOffer(VideoCodec::VP8, "s")),
            R"({"ext":"video-offer","codec":"VP8","sdp":"s"})");

  auto answer = ParseVideoMessage(BuildVideoAnswer("v=0 answer"));
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(answer->kind, VideoMessage::Kind::Answer);
  EXPECT_EQ(answer->sdp, "v=0 answer");

  auto failed = ParseVideoMessage(BuildVideoFailed("нет кадров"));
  ASSERT_TRUE(failed) << failed.error().message();
  EXPECT_EQ(failed->kind, VideoMessage::Kind::Failed);
  EXPECT_EQ(failed->reason, "нет кадров");
}

// A long reason is cut on a character boundary: two-byte letters never split.
TEST(VideoMessages, LongReasonsAreCutOnACharacterBoundary) {
  std::string reason;
  for (int i = 0; i < 150; ++i) reason += "я";  // 300 bytes
  auto m = ParseVideoMessage(BuildVideoFailed(reason));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->reason.size(), kMaxVideoReasonBytes);
  EXPECT_EQ(m->reason, reason.substr(0, kMaxVideoReasonBytes));
  auto odd = ParseVideoMessage(BuildVideoFailed("x" + reason));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->reason.size(), kMaxVideoReasonBytes - 1);
}

TEST(VideoMessages, WhatIsRefused) {
  std::string big(kMaxVideoSDPBytes + 1, 'a');
  struct Case {
    std::string json;
    const char* why;
  } cases[] = {
      {R"({"ext":"clipboard","text":"x"})", "another feature's message"},
      {R"({"codec":"VP8","sdp":"s"})", "no type"},
      {R"({"ext":"video-offer","codec":"H264","sdp":"s"})", "a codec never offered"},
      {R"({"ext":"video-offer","sdp":"s"})", "an offer without its codec"},
      {R"({"ext":"video-offer","codec":"VP8","sdp":""})", "an empty SDP"},
      {R"({"ext":"video-answer"})", "an answer without SDP"},
      {R"({"ext":"video-answer","sdp":42})", "an SDP of the wrong kind"},
      {R"({"ext":"video-answer","sdp":")" + big + R"("})", "an SDP over the limit"},
      {R"(["video-offer"])", "not an object"},
  };
  for (const auto& c : cases) {
    auto v = base::json::Unmarshal(c.json);
    ASSERT_TRUE(v) << c.why;
    EXPECT_FALSE(ParseVideoMessage(*v)) << c.why;
  }
  // The codec's letter case does not matter; a failure may come without its reason.
  auto lower =
      ParseVideoMessage(*base::json::Unmarshal(R"({"ext":"video-offer","codec":"vp9","sdp":"s"})"));
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->codec, VideoCodec::VP9);
  auto bare = ParseVideoMessage(*base::json::Unmarshal(R"({"ext":"video-failed"})"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->reason, "");
}

}  // namespace
}  // namespace p2p
