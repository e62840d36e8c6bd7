// Two real peers in one process over loopback: offer, answer and trickled candidates through an
// in-process relay, then the control channel carrying pings, a file and a tile stream.
#include "peer_pair.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <random>
#include <sstream>

#include "base/crypto.h"
#include "base/files.h"
#include "base/log.h"
#include "base/remote_text.h"
#include "loopback_network.h"
#include "p2p/chunk_send.h"
#include "p2p/file_transfer.h"
#include "p2p/ice_candidate.h"
#include "p2p/messages.h"
#include "p2p/ping.h"
#include "p2p/tile_codec.h"
#include "p2p/tile_receiver.h"
#include "picture_diff.h"
#include "screen/jpeg.h"
#include "temp_dir.h"
#include "thread_names.h"

namespace p2p {
namespace {

using testsupport::MeanDiff;

using namespace std::chrono_literals;
using testsupport::PeerPair;

// Generous: the suite runs on a shared two-core machine.
constexpr auto kOpenLimit = 60s;

// A frame of flat 64 × 64 squares whose colours move with `step`, so every frame changes some
// tiles and leaves others alone.
screen::RGBAImage Frame(int w, int h, int step) {
  screen::RGBAImage img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int bx = x / 64, by = y / 64;
      bool moving = (bx + by) % 3 == step % 3;
      uint8_t* p = img.PixAt(x, y);
      p[0] = uint8_t(bx * 23 + (moving ? step * 40 : 0));
      p[1] = uint8_t(by * 41);
      p[2] = uint8_t((bx ^ by) * 17);
      p[3] = 255;
    }
  }
  return img;
}

class PeerPairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string problem = testsupport::LoopbackOnlyNetworkProblem();
    ASSERT_TRUE(problem.empty()) << problem;
  }
  void TearDown() override {
    pair_.reset();  // before the state its handlers use goes away
  }

  void Connect(testsupport::PeerPairOptions options = {}) {
    auto pair = PeerPair::Connect(PeerConfig{}, options);
    ASSERT_TRUE(pair) << pair.error().message();
    pair_ = std::move(*pair);
    auto open = pair_->WaitOpen(kOpenLimit);
    ASSERT_TRUE(open) << open.error().message();
  }

  // Viewer-side state, fed on the stack's thread.
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<int64_t> echoes_;
  std::vector<std::string> pictures_;
  std::vector<std::string> tile_errors_;
  TileStreamReceiver tiles_;

  base::LogCapture log_;
  testsupport::TempHome home_;
  std::unique_ptr<PeerPair> pair_;

  void ListenOnViewer() {
    pair_->ViewerChannel()->OnMessage([this](const DataChannelMessage& m) {
      std::lock_guard lock(mu_);
      if (auto seq = ParsePingSeq(m.data)) {
        echoes_.push_back(*seq);
      } else if (auto r = tiles_.Feed(m.data); !r) {
        tile_errors_.push_back(r.error().message());
      } else if (*r) {
        pictures_.push_back(std::move(**r));
      }
      cv_.notify_all();
    });
  }

  bool WaitFor(std::function<bool()> done, std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, done);
  }
};

TEST_F(PeerPairTest, ChannelOpensAndPingsAreEchoed) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  EXPECT_TRUE(pair_->viewerEvents().WaitConnected(1, kOpenLimit));
  EXPECT_TRUE(pair_->hostEvents().WaitConnected(1, kOpenLimit));
  EXPECT_EQ(pair_->ViewerChannel()->Label(), "control");
  EXPECT_TRUE(log_.Contains("Connection state: connected"));
  EXPECT_TRUE(log_.Contains("ICE connection state: connected") ||
              log_.Contains("ICE connection state: completed"));
  // Candidates crossed as candidate-init JSON and none was refused once descriptions were set.
  auto to_host = pair_->relay().SentTo(PeerPair::kHostID);
  ASSERT_FALSE(to_host.empty());
  EXPECT_EQ(to_host[0].rfind("{\"candidate\":\"candidate:", 0), 0u) << to_host[0];
  EXPECT_TRUE(pair_->relay().Refusals().empty()) << pair_->relay().Refusals()[0];

  auto local = parseCandidatePayload(to_host[0]);
  EXPECT_TRUE(local.sdpMid);
  EXPECT_TRUE(local.sdpMLineIndex);
  EXPECT_TRUE(local.usernameFragment && !local.usernameFragment->empty()) << to_host[0];
  // A bare candidate line is taken as well once the remote description is there.
  EXPECT_TRUE(pair_->host().AddRemoteICE(local.candidate));

  // A handler set on a channel that is open already still runs.
  std::promise<void> opened;
  pair_->ViewerChannel()->OnOpen([&opened] { opened.set_value(); });
  EXPECT_EQ(opened.get_future().wait_for(30s), std::future_status::ready);

  // A message that arrives before the viewer has a handler is kept for it.
  auto host_channel = pair_->HostChannel(kOpenLimit);
  ASSERT_TRUE(host_channel);
  ASSERT_TRUE(host_channel->Send(BuildPing(100)));
  std::this_thread::sleep_for(200ms);
  ListenOnViewer();
  for (int64_t seq : {1, 2, 3}) ASSERT_TRUE(pair_->ViewerChannel()->Send(BuildPing(seq)));
  ASSERT_TRUE(WaitFor([&] { return echoes_.size() >= 4; }, 30s)) << "pings: " << echoes_.size();
  EXPECT_EQ(echoes_, (std::vector<int64_t>{100, 1, 2, 3}));
}

// The lines of an SDP with the values that change from connection to connection (session id,
// ICE credentials, certificate fingerprint) replaced by "*".
std::vector<std::string> Shape(const std::string& sdp) {
  std::vector<std::string> lines;
  std::istringstream in(sdp);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (const char* prefix : {"o=- ", "a=ice-ufrag:", "a=ice-pwd:", "a=fingerprint:sha-256 "}) {
      if (line.rfind(prefix, 0) == 0) line = std::string(prefix) + "*";
    }
    lines.push_back(line);
  }
  return lines;
}

// What copies of the original program exchange through signaling: the data channel alone. The
// media engine of the video track between two copies must not add a line to either.
TEST_F(PeerPairTest, TheSignalingOfferAndAnswerCarryTheDataChannelAlone) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  const std::vector<std::string> common = {
      "v=0", "o=- *", "s=-", "t=0 0", "a=group:BUNDLE 0", "a=extmap-allow-mixed",
      "a=msid-semantic: WMS", "m=application 9 UDP/DTLS/SCTP webrtc-datachannel",
      "c=IN IP4 0.0.0.0", "a=ice-ufrag:*", "a=ice-pwd:*", "a=ice-options:trickle",
      "a=fingerprint:sha-256 *"};
  auto with = [&](const char* setup) {
    std::vector<std::string> v = common;
    v.insert(v.end(), {setup, "a=mid:0", "a=sctp-port:5000", "a=max-message-size:262144"});
    return v;
  };
  EXPECT_EQ(Shape(pair_->offer()), with("a=setup:actpass")) << pair_->offer();
  EXPECT_EQ(Shape(pair_->answer()), with("a=setup:active")) << pair_->answer();
}

TEST_F(PeerPairTest, TheLargestFileArrivesIdentical) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  std::string data(kMaxFileBytes, '\0');
  std::mt19937_64 rng(42);
  for (size_t i = 0; i + 8 <= data.size(); i += 8) {
    uint64_t v = rng();
    std::memcpy(&data[i], &v, 8);
  }
  ASSERT_TRUE(SendFileOverDC(pair_->ViewerChannel().get(), "C:\\Users\\a\\big.bin", data));
  std::string path = base::JoinPath(base::JoinPath(home_.path(), "Downloads"), "big.bin");
  auto deadline = std::chrono::steady_clock::now() + 180s;
  const std::string saved_line = "filexfer: сохранено: " + base::QuoteRemote(path);
  while (!log_.Contains(saved_line) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(log_.Contains(saved_line))
      << "no save within 180 s; host log lines: " << log_.Lines().size();
  auto saved = base::ReadFile(path);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->size(), data.size());
  EXPECT_EQ(base::HexEncode(base::Sha256(*saved)), base::HexEncode(base::Sha256(data)));
}

TEST_F(PeerPairTest, ATileStreamRebuildsTheHostPicture) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ListenOnViewer();
  auto host_channel = pair_->HostChannel(kOpenLimit);
  ASSERT_TRUE(host_channel);
  TileEncoder encoder;
  screen::RGBAImage last;
  size_t sent = 0;
  for (int step = 0; step < 6; ++step) {
    last = Frame(1280, 720, step);
    auto payload = encoder.Step(last, 8, 4, 90);
    ASSERT_TRUE(payload);
    if (!*payload) continue;
    ASSERT_TRUE(SendTL1OverDC(host_channel.get(), **payload));
    ++sent;
  }
  ASSERT_GE(sent, 4u) << "frames changed, so payloads must follow";
  ASSERT_TRUE(WaitFor([&] { return pictures_.size() + tile_errors_.size() >= sent; }, 120s))
      << "pictures: " << pictures_.size() << " of " << sent;
  std::lock_guard lock(mu_);
  EXPECT_TRUE(tile_errors_.empty()) << tile_errors_[0];
  auto shown = screen::DecodeJPEG(pictures_.back());
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->Width(), 1280);
  ASSERT_EQ(shown->Height(), 720);
  EXPECT_LT(MeanDiff(*shown, last), 3.0);
}

TEST_F(PeerPairTest, ARepeatedAnswerIsLoggedAndIgnored) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  log_.Clear();
  EXPECT_TRUE(pair_->viewer().ApplyAnswer(pair_->answer()));
  EXPECT_TRUE(
      log_.Contains("ApplyAnswer: ignoring duplicate/late answer (signaling state: stable)"));
  // The answering side has answered already: the same rule holds there.
  log_.Clear();
  EXPECT_TRUE(pair_->host().ApplyAnswer(pair_->answer()));
  EXPECT_EQ(log_.Count("ApplyAnswer: ignoring duplicate/late answer"), 1u);
  // The connection is untouched.
  ListenOnViewer();
  ASSERT_TRUE(pair_->ViewerChannel()->Send(BuildPing(9)));
  EXPECT_TRUE(WaitFor([&] { return !echoes_.empty(); }, 30s));
}

TEST_F(PeerPairTest, CloseReportsTheDisconnectOnBothSides) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_TRUE(pair_->viewerEvents().WaitConnected(1, kOpenLimit));
  auto host_channel = pair_->HostChannel(kOpenLimit);
  ASSERT_TRUE(host_channel);
  int before = pair_->viewerEvents().Disconnected();
  ASSERT_TRUE(pair_->viewer().Close());
  EXPECT_EQ(pair_->viewerEvents().Disconnected(), before + 1) << "reported before Close returns";
  EXPECT_TRUE(log_.Contains("Connection state: closed"));
  EXPECT_FALSE(pair_->viewer().HasPC());
  EXPECT_TRUE(pair_->viewer().Close()) << "a second Close does nothing";
  auto nil = pair_->viewer().ApplyAnswer(pair_->answer());
  ASSERT_FALSE(nil);
  EXPECT_EQ(nil.error().message(), "peer connection is nil");

  // The host sees its channel close at once and its connection go down after the stack's
  // consent checks give up (about 7.5 s).
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (host_channel->State() != ReadyState::Closed &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(host_channel->State(), ReadyState::Closed);
  EXPECT_TRUE(pair_->hostEvents().WaitDisconnected(1, 90s));
  EXPECT_FALSE(host_channel->Send("PNG1{}")) << "a closed channel refuses to send";
}

TEST(PeerAlone, ACandidateBeforeTheRemoteDescriptionIsRefused) {
  std::string problem = testsupport::LoopbackOnlyNetworkProblem();
  ASSERT_TRUE(problem.empty()) << problem;
  auto peer = NewPeer(PeerConfig{}, {});
  ASSERT_TRUE(peer) << peer.error().message();
  EXPECT_TRUE((*peer)->HasPC());
  EXPECT_FALSE((*peer)->DataChannel());
  auto offer = (*peer)->CreateOfferAndSetLocal();
  ASSERT_TRUE(offer) << offer.error().message();
  EXPECT_NE(offer->find("webrtc-datachannel"), std::string::npos);
  ASSERT_TRUE((*peer)->DataChannel());
  EXPECT_EQ((*peer)->DataChannel()->State(), ReadyState::Connecting);

  EXPECT_TRUE((*peer)->AddRemoteICE(""));
  std::string line = "candidate:1 1 udp 2130706431 127.0.0.1 40000 typ host generation 0";
  auto bare = (*peer)->AddRemoteICE(line);
  ASSERT_FALSE(bare);
  EXPECT_NE(bare.error().message().find("remote description"), std::string::npos)
      << bare.error().message();
  auto json =
      (*peer)->AddRemoteICE(iceInitToPayload({line, std::string("0"), uint16_t(0), std::nullopt}));
  EXPECT_FALSE(json);
  EXPECT_TRUE((*peer)->Close());
}

// The transport hands the channels the viewer opens to whoever takes them and decides nothing
// about them; an answering peer without a taker still answers.
TEST(PeerAlone, TheAnswerHandsTheViewersChannelToItsTaker) {
  std::string problem = testsupport::LoopbackOnlyNetworkProblem();
  ASSERT_TRUE(problem.empty()) << problem;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> labels;
  testsupport::PeerPairOptions options;
  options.hostChannels = [&](std::shared_ptr<DataChannel> dc) {
    std::lock_guard lock(mu);
    labels.push_back(dc->Label());
    cv.notify_all();
  };
  auto pair = PeerPair::Connect(PeerConfig{}, options);
  ASSERT_TRUE(pair) << pair.error().message();
  EXPECT_NE((*pair)->answer().find("a=setup:"), std::string::npos);
  {
    std::unique_lock lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, kOpenLimit, [&] { return !labels.empty(); }));
    EXPECT_EQ(labels, std::vector<std::string>{"control"});
  }
  pair->reset();  // before `labels` goes

  auto viewer = NewPeer(PeerConfig{}, {});
  auto bare = NewPeer(PeerConfig{}, {});  // no OnDataChannel
  ASSERT_TRUE(viewer && bare);
  auto offer = (*viewer)->CreateOfferAndSetLocal();
  ASSERT_TRUE(offer);
  EXPECT_TRUE((*bare)->HandleOfferAndCreateAnswer(*offer));
  auto garbage = (*viewer)->HandleOfferAndCreateAnswer("not sdp");
  EXPECT_FALSE(garbage);
}

}  // namespace
}  // namespace p2p
