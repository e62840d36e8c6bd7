// The extension channel between two real peers over loopback: the program's host object and the
// viewer's extension end greet each other and the host confirms a file with its SHA-256; against
// a peer that only speaks the binary protocol (an original copy, as a test double) each side sends
// its hello and nothing else, and the binary protocol goes on as before.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/crypto.h"
#include "base/files.h"
#include "base/json.h"
#include "base/runtime.h"
#include "host/fake_platform.h"
#include "host/viewer_host.h"
#include "loopback_network.h"
#include "p2p/file_transfer.h"
#include "peer_pair.h"
#include "session/viewer_extensions.h"
#include "temp_dir.h"

namespace p2p {
namespace {

using namespace std::chrono_literals;
using testsupport::PeerPair;

constexpr auto kLimit = 60s;

std::string Payload(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 2654435761u) >> 13);
  return s;
}

template <class F>
bool Eventually(F done, std::chrono::seconds limit = kLimit) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(20ms)) {
    if (done()) return true;
  }
  return done();
}

class ExtensionPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string problem = testsupport::LoopbackOnlyNetworkProblem();
    ASSERT_TRUE(problem.empty()) << problem;
  }
  void TearDown() override {
    if (viewer_ext_) viewer_ext_->Close();
    pair_.reset();
    host_.reset();
  }

  // With `our_host` the program's host object answers; otherwise the binary-only stand-in.
  void Connect(bool our_host) {
    testsupport::PeerPairOptions options;
    if (our_host) {
      host_ = std::make_unique<host::ViewerHost>(runtime_, platform_,
                                                 host::ScreenSenderConfig{.FPS = 2},
                                                 std::stop_token{});
      options.hostChannels = [host = host_.get()](std::shared_ptr<DataChannel> dc) {
        host->OnRemoteChannel(std::move(dc));
      };
    }
    auto pair = PeerPair::Connect(PeerConfig{}, options);
    ASSERT_TRUE(pair) << pair.error().message();
    pair_ = std::move(*pair);
    auto open = pair_->WaitOpen(kLimit);
    ASSERT_TRUE(open) << open.error().message();
  }

  // The viewer's channel as a binary-only viewer sees it: text messages recorded, nothing said.
  void ListenAsBinaryOnlyViewer() {
    pair_->ViewerChannel()->OnMessage([this](const DataChannelMessage& m) {
      if (m.binary) return;
      std::lock_guard lock(mu_);
      texts_.emplace_back(m.data);
    });
  }

  // The viewer's channel with the program's extension end on it.
  void ListenAsOurViewer() {
    viewer_ext_ = std::make_shared<session::viewerExtensions>(pair_->ViewerChannel());
    std::weak_ptr<session::viewerExtensions> weak = viewer_ext_;
    pair_->ViewerChannel()->OnMessage([weak](const DataChannelMessage& m) {
      if (auto ext = weak.lock(); ext && !m.binary) ext->Feed(m.data);
    });
    viewer_ext_->Opened();
  }

  std::vector<std::string> Texts() {
    std::lock_guard lock(mu_);
    return texts_;
  }

  std::string Downloads(const std::string& name) { return home_.path() + "/Downloads/" + name; }

  base::LogCapture log_;
  testsupport::TempHome home_;
  base::Runtime runtime_;
  std::shared_ptr<testsupport::FakeCapturer> capturer_ =
      std::make_shared<testsupport::FakeCapturer>(320, 200);
  testsupport::FakePlatform platform_{capturer_,
                                      std::make_shared<testsupport::RecordingInjector>()};
  std::unique_ptr<host::ViewerHost> host_;
  std::mutex mu_;
  std::vector<std::string> texts_;
  std::shared_ptr<session::viewerExtensions> viewer_ext_;
  std::unique_ptr<PeerPair> pair_;
};

TEST_F(ExtensionPeerTest, OurHostGreetsABinaryOnlyViewerAndSendsItNothingElse) {
  ASSERT_NO_FATAL_FAILURE(Connect(true));
  ListenAsBinaryOnlyViewer();
  std::string data = Payload(200000);
  ASSERT_TRUE(SendFileOverDC(pair_->ViewerChannel().get(), "a.bin", data));
  ASSERT_TRUE(Eventually([&] { return base::ReadFile(Downloads("a.bin")).value_or("") == data; }))
      << "the file did not arrive";
  std::this_thread::sleep_for(500ms);  // a confirmation would have come by now

  auto texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  auto hello = base::json::Unmarshal(texts[0]);
  ASSERT_TRUE(hello) << texts[0];
  EXPECT_EQ((*hello)["ext"], "hello");
  EXPECT_EQ((*hello)["v"], 1);
  EXPECT_EQ((*hello)["features"], base::json::Value::array({"file-confirm"}));
  EXPECT_EQ(log_.Count("расширения: собеседник"), 0u);
}

TEST_F(ExtensionPeerTest, OurViewerGreetsABinaryOnlyHostAndSendsItNothingElse) {
  ASSERT_NO_FATAL_FAILURE(Connect(false));
  ListenAsOurViewer();
  ASSERT_TRUE(pair_->HostChannel(kLimit));
  std::string data = Payload(50000);
  viewer_ext_->ExpectFile();
  ASSERT_TRUE(SendFileOverDC(pair_->ViewerChannel().get(), "b.bin", data));
  viewer_ext_->CancelFile();  // a host that did not agree is never told
  EXPECT_FALSE(viewer_ext_->WaitFile(300ms, std::stop_token{}));
  EXPECT_FALSE(viewer_ext_->ConfirmsFiles());
  EXPECT_FALSE(viewer_ext_->channel().PeerSaidHello());
  EXPECT_FALSE(viewer_ext_->channel().Send("file-confirm", "file-cancel"));
  ASSERT_TRUE(Eventually([&] { return base::ReadFile(Downloads("b.bin")).value_or("") == data; }));

  auto texts = pair_->standIn().Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], R"({"ext":"hello","v":1,"features":["file-confirm"]})");
}

TEST_F(ExtensionPeerTest, TwoCopiesAgreeAndTheHostConfirmsWithTheDigest) {
  ASSERT_NO_FATAL_FAILURE(Connect(true));
  ListenAsOurViewer();
  ASSERT_TRUE(Eventually([&] { return viewer_ext_->ConfirmsFiles(); }));
  EXPECT_EQ(viewer_ext_->channel().PeerFeatures(), std::vector<std::string>{"file-confirm"});
  ASSERT_TRUE(Eventually([&] {
    return log_.Count("расширения: собеседник поддерживает v1: \"file-confirm\"") == 2;
  })) << "each side logs the other's hello";

  std::string data = Payload(300000);
  viewer_ext_->ExpectFile();
  ASSERT_TRUE(SendFileOverDC(pair_->ViewerChannel().get(), "c.bin", data));
  auto verdict = viewer_ext_->WaitFile(std::chrono::milliseconds(kLimit), std::stop_token{});
  ASSERT_TRUE(verdict);
  ASSERT_TRUE(verdict->saved) << verdict->error;
  EXPECT_EQ(verdict->file.name, "c.bin");
  EXPECT_EQ(verdict->file.size, int64_t(data.size()));
  EXPECT_EQ(verdict->file.sha256, base::HexEncode(base::Sha256(data)));
  EXPECT_EQ(base::ReadFile(Downloads("c.bin")).value_or(""), data);

  // A file cut short by the viewer's cancel is dropped, and nothing is confirmed for it.
  viewer_ext_->ExpectFile();
  std::stop_source stop;
  ChunkSendControl control{.progress = [&](uint64_t sent) {
                             if (sent >= 100000) stop.request_stop();
                           },
                           .stop = stop.get_token()};
  auto cut = SendFileOverDC(pair_->ViewerChannel().get(), "d.bin", Payload(1 << 20), control);
  ASSERT_FALSE(cut);
  viewer_ext_->CancelFile();
  EXPECT_TRUE(Eventually([&] { return log_.Count("(отменено отправителем)") == 1; }));
  EXPECT_FALSE(viewer_ext_->WaitFile(500ms, std::stop_token{}));
  EXPECT_FALSE(base::Exists(Downloads("d.bin")));
}

}  // namespace
}  // namespace p2p
