// The video track between two real peers over loopback, through the transport's video surface
// alone: the host adds the track, the two ends negotiate it again (the SDP handed across by the
// test, as the extension messages would), the viewer's sink gets the pictures the host pushes,
// and the data channel goes on beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "loopback_network.h"
#include "p2p/ping.h"
#include "peer_pair.h"
#include "picture_diff.h"

namespace p2p {
namespace {

using namespace std::chrono_literals;
using testsupport::MeanDiff;
using testsupport::PeerPair;

constexpr auto kLimit = 60s;
constexpr int kW = 1280, kH = 720;

// Six vertical bars of flat colour with a white square whose place depends on `step`.
screen::RGBAImage Bars(int w, int h, int step) {
  static const uint8_t colours[6][3] = {{220, 30, 30},  {30, 200, 40},  {40, 60, 220},
                                        {230, 220, 40}, {200, 40, 200}, {30, 210, 210}};
  screen::RGBAImage img(w, h);
  int sx = (step * 16) % (w - 64);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.PixAt(x, y);
      bool square = y < 64 && x >= sx && x < sx + 64;
      const uint8_t* c = colours[(x * 6) / w];
      p[0] = square ? 255 : c[0];
      p[1] = square ? 255 : c[1];
      p[2] = square ? 255 : c[2];
      p[3] = 255;
    }
  }
  return img;
}

int Count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class VideoTrackPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string problem = testsupport::LoopbackOnlyNetworkProblem();
    ASSERT_TRUE(problem.empty()) << problem;
    auto pair = PeerPair::Connect(PeerConfig{});
    ASSERT_TRUE(pair) << pair.error().message();
    pair_ = std::move(*pair);
    auto open = pair_->WaitOpen(kLimit);
    ASSERT_TRUE(open) << open.error().message();
    host_video_ = pair_->host().Video();
    viewer_video_ = pair_->viewer().Video();
    ASSERT_TRUE(host_video_ && viewer_video_);
    viewer_video_->SetSink([this](screen::RGBAImage img) {
      std::lock_guard lock(mu_);
      ++received_;
      last_ = std::move(img);
      cv_.notify_all();
    });
  }
  void TearDown() override {
    StopPushing();
    pair_.reset();
  }

  // The host's side of the renegotiation with the viewer's answer; the offer's SDP.
  std::string Negotiate(VideoTrackOptions options) {
    auto sender = host_video_->AddTrack(options);
    EXPECT_TRUE(sender) << sender.error().message();
    if (!sender) return "";
    sender_ = *sender;
    auto offer = host_video_->CreateOffer();
    EXPECT_TRUE(offer) << offer.error().message();
    if (!offer) return "";
    auto answer = viewer_video_->AnswerOffer(*offer);
    EXPECT_TRUE(answer) << answer.error().message();
    if (!answer) return *offer;
    answer_ = *answer;
    auto applied = host_video_->ApplyAnswer(*answer);
    EXPECT_TRUE(applied) << applied.error().message();
    return *offer;
  }

  // Pushes a moving picture of `w` × `h` at 30 frames per second from a thread of the test's own.
  void StartPushing(int w, int h) {
    pushing_ = true;
    pusher_ = std::thread([this, w, h] {
      for (int step = 0; pushing_; ++step) {
        sender_->PushFrame(Bars(w, h, step));
        std::this_thread::sleep_for(33ms);
      }
    });
  }
  void StopPushing() {
    pushing_ = false;
    if (pusher_.joinable()) pusher_.join();
  }

  // Waits for a picture of `w` × `h` whose bars (below the moving square) match the pushed ones.
  bool WaitShown(int w, int h) {
    screen::RGBAImage want = Bars(w, h, 0);
    screen::Rect bars{0, h / 4, w, h};
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kLimit, [&] {
      return !last_.Empty() && last_.Width() == w && last_.Height() == h &&
             MeanDiff(last_, want, bars) < 6;
    });
  }

  uint64_t Received() {
    std::lock_guard lock(mu_);
    return received_;
  }

  // A ping from the viewer, echoed by the stand-in host: the data channel still carries messages.
  bool PingEchoed(int64_t seq) {
    std::atomic<bool> echoed{false};
    auto dc = pair_->ViewerChannel();
    dc->OnMessage([&](const DataChannelMessage& m) {
      if (ParsePingSeq(m.data) == seq) echoed = true;
    });
    if (!dc->Send(BuildPing(seq))) return false;
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         !echoed && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(10ms);
    }
    dc->OnMessage(nullptr);
    return echoed;
  }

  std::unique_ptr<PeerPair> pair_;
  std::shared_ptr<PeerVideo> host_video_, viewer_video_;
  std::shared_ptr<VideoTrackSender> sender_;
  std::string answer_;
  std::atomic<bool> pushing_{false};
  std::thread pusher_;
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t received_ = 0;
  screen::RGBAImage last_;
};

class CodecTest : public VideoTrackPeerTest, public ::testing::WithParamInterface<VideoCodec> {};

TEST_P(CodecTest, TheViewerSeesTheHostsPicturesAndTheChannelGoesOn) {
  VideoCodec codec = GetParam();
  std::string offer = Negotiate({.codec = codec});
  ASSERT_FALSE(::testing::Test::HasFailure());
  // The track offers the one codec chosen (with its retransmission format), never H.264; the
  // connection's first answer, the one signaling carried, has no media line.
  std::string other = codec == VideoCodec::VP8 ? "VP9/90000" : "VP8/90000";
  EXPECT_EQ(Count(offer, "m=video"), 1);
  EXPECT_GE(Count(offer, std::string(VideoCodecName(codec)) + "/90000"), 1) << offer;
  EXPECT_EQ(Count(offer, other), 0) << offer;
  EXPECT_EQ(Count(offer, "H264"), 0) << offer;
  EXPECT_EQ(Count(answer_, "m=video"), 1);
  EXPECT_EQ(Count(pair_->answer(), "m=video"), 0);
  EXPECT_EQ(Count(pair_->answer(), "m=audio"), 0);

  StartPushing(kW, kH);
  EXPECT_TRUE(WaitShown(kW, kH)) << "pictures received: " << Received();
  EXPECT_TRUE(PingEchoed(7));
}

INSTANTIATE_TEST_SUITE_P(Codecs, CodecTest, ::testing::Values(VideoCodec::VP8, VideoCodec::VP9),
                         [](const auto& info) { return std::string(VideoCodecName(info.param)); });

TEST_F(VideoTrackPeerTest, PicturesWiderThanTheLimitArriveScaledDown) {
  Negotiate({.codec = VideoCodec::VP8, .maxWidth = 640});
  ASSERT_FALSE(HasFailure());
  StartPushing(kW, kH);
  EXPECT_TRUE(WaitShown(640, 360)) << "pictures received: " << Received();
}

TEST_F(VideoTrackPeerTest, AStillScreenRepeatsItsLastPicture) {
  Negotiate({.codec = VideoCodec::VP8});
  ASSERT_FALSE(HasFailure());
  sender_->RepeatLastFrame();  // nothing pushed yet: nothing to repeat
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(Received(), 0u);
  sender_->PushFrame(Bars(kW, kH, 0));
  // One picture pushed, then only repeats: the viewer gets pictures, and they sharpen to the
  // pushed one.
  pushing_ = true;
  pusher_ = std::thread([this] {
    while (pushing_) {
      std::this_thread::sleep_for(100ms);
      sender_->RepeatLastFrame();
    }
  });
  EXPECT_TRUE(WaitShown(kW, kH)) << "pictures received: " << Received();
  EXPECT_GT(Received(), 1u);
}

TEST_F(VideoTrackPeerTest, AStoppedTrackSendsNothingMore) {
  Negotiate({.codec = VideoCodec::VP8});
  ASSERT_FALSE(HasFailure());
  StartPushing(kW, kH);
  ASSERT_TRUE(WaitShown(kW, kH));
  sender_->Stop();
  std::this_thread::sleep_for(500ms);  // pictures already on the way
  uint64_t before = Received();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(Received(), before);
  EXPECT_TRUE(PingEchoed(8));
  StopPushing();
  EXPECT_FALSE(sender_->PushFrame(Bars(kW, kH, 1)));  // nothing taken: nothing counts as sent
}

TEST_F(VideoTrackPeerTest, AnUnansweredOfferIsTakenBackAndTheChannelGoesOn) {
  auto sender = host_video_->AddTrack({});
  ASSERT_TRUE(sender) << sender.error().message();
  ASSERT_TRUE(host_video_->CreateOffer());
  // A second offer while the first waits is refused; the answer of nothing cannot be applied.
  EXPECT_FALSE(host_video_->CreateOffer());
  ASSERT_TRUE(host_video_->Rollback());
  EXPECT_FALSE(host_video_->ApplyAnswer("v=0\r\n"));
  EXPECT_TRUE(PingEchoed(9));
  // Only one track per connection.
  EXPECT_FALSE(host_video_->AddTrack({}));
}

TEST_F(VideoTrackPeerTest, AMalformedOfferIsRefusedAndChangesNothing) {
  auto answer = viewer_video_->AnswerOffer("this is no SDP");
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().message().find("SDP"), std::string::npos) << answer.error().message();
  // The connection is still ready for a real offer.
  Negotiate({.codec = VideoCodec::VP8});
  ASSERT_FALSE(HasFailure());
  StartPushing(kW, kH);
  EXPECT_TRUE(WaitShown(kW, kH));
}

TEST_F(VideoTrackPeerTest, NothingWorksOnAClosedPeer) {
  pair_->host().Close();
  auto sender = host_video_->AddTrack({});
  ASSERT_FALSE(sender);
  EXPECT_EQ(sender.error().message(), "peer connection is nil");
  EXPECT_FALSE(host_video_->CreateOffer());
  EXPECT_FALSE(viewer_video_->AnswerOffer("v=0\r\n"));  // the viewer is open: a parse error
}

}  // namespace
}  // namespace p2p
