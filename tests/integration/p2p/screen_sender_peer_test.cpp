// Two real peers over loopback with the program's own host object on the answering side: the
// host streams a fake display as "JP1" or "TL1" frames, the viewer decodes them, and the host's
// pictures end with the host peer, also when it is closed from inside a stack callback.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "base/log.h"
#include "base/runtime.h"
#include "host/fake_platform.h"
#include "host/viewer_host.h"
#include "inputproto/event.h"
#include "loopback_network.h"
#include "p2p/jpeg_receiver.h"
#include "p2p/messages.h"
#include "p2p/ping.h"
#include "p2p/tile_receiver.h"
#include "peer_pair.h"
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
constexpr auto kLimit = 60s;
constexpr int kW = 1280, kH = 720;

// Flat 16 × 16 squares whose colours depend on `seed`: every tile differs from its neighbours.
screen::RGBAImage Desktop(int seed) {
  screen::RGBAImage img(kW, kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      int bx = x / 16, by = y / 16;
      uint8_t* p = img.PixAt(x, y);
      p[0] = uint8_t(bx * 37 + seed * 11), p[1] = uint8_t(by * 53 + seed * 29);
      p[2] = uint8_t((bx + by) * 19 + seed * 7), p[3] = 255;
    }
  }
  return img;
}

class ScreenSenderPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string problem = testsupport::LoopbackOnlyNetworkProblem();
    ASSERT_TRUE(problem.empty()) << problem;
    capturer_->SetDesktop(Desktop(1));
  }
  void TearDown() override {
    pair_.reset();  // before the state its handlers use goes away
    host_.reset();
  }

  void Connect(const std::string& mode) {
    host_ = std::make_unique<host::ViewerHost>(
        runtime_, platform_, host::ScreenSenderConfig{.Mode = mode, .FPS = 20}, std::stop_token{});
    testsupport::PeerPairOptions options;
    options.hostChannels = [host = host_.get()](std::shared_ptr<DataChannel> dc) {
      host->OnRemoteChannel(std::move(dc));
    };
    auto pair = PeerPair::Connect(PeerConfig{}, options);
    ASSERT_TRUE(pair) << pair.error().message();
    pair_ = std::move(*pair);
    auto open = pair_->WaitOpen(kLimit);
    ASSERT_TRUE(open) << open.error().message();
    ListenOnViewer();
  }

  // As the viewer does: tiles to the tile receiver, the rest to the JPEG receiver.
  void ListenOnViewer() {
    pair_->ViewerChannel()->OnMessage([this](const DataChannelMessage& m) {
      std::unique_lock lock(mu_);
      if (auto seq = ParsePingSeq(m.data)) {
        echoes_.push_back(*seq);
      } else {
        auto r = HasPrefix(m.data, kTagTiles) ? tiles_.Feed(m.data) : jpegs_.Feed(m.data);
        if (!r) {
          errors_.push_back(r.error().message());
        } else if (*r) {
          kinds_.push_back(std::string(m.data.substr(0, 3)));
          pictures_.push_back(std::string(**r));
        }
      }
      cv_.notify_all();
      auto hook = on_picture_;
      size_t pictures = pictures_.size();
      lock.unlock();
      if (hook) hook(pictures);
    });
  }

  bool WaitFor(std::function<bool()> done, std::chrono::seconds limit = kLimit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, done);
  }

  // Waits for a picture that shows `want` inside `area` and returns how many pictures came. With
  // `before`, the screen it replaced, "shows" means much closer to `want` than to `before`: the
  // host may have lowered the quality to fit what it measured of the channel (a slow first drain
  // under a sanitizer), and a picture at quality 40 is further from either than a fixed bound
  // allows. Without it, JPEG-close.
  size_t WaitShown(const screen::RGBAImage& want, screen::Rect area = {0, 0, kW, kH},
                   const screen::RGBAImage* before = nullptr) {
    size_t checked = 0;
    auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      std::vector<std::string> fresh;
      {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, 1s, [&] { return pictures_.size() > checked; });
        fresh.assign(pictures_.begin() + long(checked), pictures_.end());
        checked = pictures_.size();
      }
      for (const std::string& jpeg : fresh) {
        auto img = screen::DecodeJPEG(jpeg);
        if (!img || img->Width() != kW || img->Height() != kH) continue;
        double off = MeanDiff(*img, want, area);
        if (before ? off * 2 < MeanDiff(*img, *before, area) : off < 8) return checked;
      }
    }
    return 0;
  }

  std::string Diagnosis() {
    std::lock_guard lock(mu_);
    std::string s = "pictures " + std::to_string(pictures_.size()) + ", captures " +
                    std::to_string(capturer_->captures());
    for (const std::string& e : errors_) s += "; " + e;
    for (const std::string& l : log_.Lines()) s += "\n" + l;
    return s;
  }

  base::LogCapture log_;
  testsupport::TempHome home_;
  base::Runtime runtime_;
  std::shared_ptr<testsupport::FakeCapturer> capturer_ =
      std::make_shared<testsupport::FakeCapturer>(kW, kH);
  std::shared_ptr<testsupport::RecordingInjector> injector_ =
      std::make_shared<testsupport::RecordingInjector>();
  testsupport::FakePlatform platform_{capturer_, injector_};
  std::unique_ptr<host::ViewerHost> host_;  // the answering side's host object

  // Viewer-side state, fed on the stack's thread.
  std::mutex mu_;
  std::condition_variable cv_;
  JPEGReceiver jpegs_;
  TileStreamReceiver tiles_;
  std::vector<std::string> pictures_, kinds_, errors_;
  std::vector<int64_t> echoes_;
  std::function<void(size_t pictures)> on_picture_;  // runs on the stack's thread
  std::atomic<bool> closed_inside_{false}, close_returned_{false};

  std::unique_ptr<PeerPair> pair_;
};

TEST_F(ScreenSenderPeerTest, WholeFramesReachTheViewerAndFollowTheScreen) {
  ASSERT_NO_FATAL_FAILURE(Connect("jpeg"));
  ASSERT_GT(WaitShown(Desktop(1)), 0u) << "no picture of the host's screen";
  capturer_->SetDesktop(Desktop(2));
  const auto first = Desktop(1);
  ASSERT_GT(WaitShown(Desktop(2), {0, 0, kW, kH}, &first), 0u)
      << "the picture did not follow the screen";

  ASSERT_TRUE(pair_->ViewerChannel()->Send(BuildPing(5)));
  std::string click = std::string(kTagInput) + *inputproto::Encode({.T = "md", .X = 0.5});
  ASSERT_TRUE(pair_->ViewerChannel()->Send(click));
  EXPECT_TRUE(WaitFor([&] { return !echoes_.empty(); }));
  auto clicked = [&] { return injector_->Calls().size() >= 2; };
  for (auto end = std::chrono::steady_clock::now() + kLimit;
       !clicked() && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(injector_->Calls(), (std::vector<std::string>{"move 640 0", "mouse 0x0002 0"}));

  std::lock_guard lock(mu_);
  EXPECT_TRUE(errors_.empty()) << errors_[0];
  for (const std::string& kind : kinds_) EXPECT_EQ(kind, "JP1");
  EXPECT_EQ(echoes_, std::vector<int64_t>{5});
}

TEST_F(ScreenSenderPeerTest, TileFramesRebuildTheScreenOnTheViewer) {
  ASSERT_NO_FATAL_FAILURE(Connect("tiles"));
  ASSERT_GT(WaitShown(Desktop(1)), 0u) << Diagnosis();
  auto changed = Desktop(1);
  screen::Rect spot{600, 300, 700, 340};  // across two tiles
  for (int y = spot.y0; y < spot.y1; ++y) {
    for (int x = spot.x0; x < spot.x1; ++x) changed.PixAt(x, y)[0] ^= 0x80;
  }
  capturer_->SetDesktop(changed.Clone());
  const auto first = Desktop(1);
  ASSERT_GT(WaitShown(changed, spot, &first), 0u) << Diagnosis();
  std::lock_guard lock(mu_);
  EXPECT_TRUE(errors_.empty()) << errors_[0];
  for (const std::string& kind : kinds_) EXPECT_EQ(kind, "TL1");
  // An unchanged screen sends nothing: two pictures, one per change (at 20 frames a second).
  EXPECT_EQ(pictures_.size(), 2u);
}

TEST_F(ScreenSenderPeerTest, ClosingTheHostPeerEndsItsPictures) {
  ASSERT_NO_FATAL_FAILURE(Connect("jpeg"));
  ASSERT_GT(WaitShown(Desktop(1)), 0u);
  EXPECT_EQ(testsupport::CountThreads("host-"), 2) << "two queues per viewer";
  ASSERT_TRUE(pair_->host().Close());
  // The closed channel ends the picture stream at its next tick (50 ms at 20 frames a second).
  std::this_thread::sleep_for(200ms);
  int captures = capturer_->captures();
  std::this_thread::sleep_for(500ms);  // ten frame intervals
  EXPECT_EQ(capturer_->captures(), captures);
  host_->Close();  // joins the host's queues
  EXPECT_EQ(testsupport::CountThreads("host-"), 0);
}

// The stack calls handlers on its own thread; a peer closed there must not wait for anything of
// the host object, whose picture may itself be waiting for that thread.
TEST_F(ScreenSenderPeerTest, AHostPeerClosedInsideAStackCallbackDoesNotBlock) {
  ASSERT_NO_FATAL_FAILURE(Connect("jpeg"));
  {
    std::lock_guard lock(mu_);
    on_picture_ = [&](size_t pictures) {
      if (pictures < 3 || closed_inside_.exchange(true)) return;
      (void)pair_->host().Close();  // on the stack's thread, mid-stream
      close_returned_ = true;
    };
  }
  auto returned = [&] { return close_returned_.load(); };
  for (auto end = std::chrono::steady_clock::now() + kLimit;
       !returned() && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(close_returned_) << "Close inside the callback did not return";
  std::this_thread::sleep_for(200ms);
  int captures = capturer_->captures();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(capturer_->captures(), captures) << "pictures went on after the close";
  auto viewer_closed = [&] { return pair_->ViewerChannel()->State() == ReadyState::Closed; };
  for (auto end = std::chrono::steady_clock::now() + kLimit;
       !viewer_closed() && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(viewer_closed()) << "the viewer did not see the host go";
  host_->Close();
  EXPECT_EQ(testsupport::CountThreads("host-"), 0);
}

}  // namespace
}  // namespace p2p
