// The host side of one connection over a fake channel, a fake screen and a recording injector:
// the two picture streams, the viewer's messages, the channel's arrival and the order of the end.
#include "host/viewer_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include "base/log.h"
#include "fake_data_channel.h"
#include "host/fake_platform.h"
#include "host/frame_streams.h"
#include "inputproto/event.h"
#include "p2p/file_transfer.h"
#include "p2p/messages.h"
#include "p2p/ping.h"
#include "p2p/tile_codec.h"
#include "p2p/tile_test_util.h"
#include "p2p/wire.h"
#include "screen/capture.h"
#include "screen/jpeg.h"
#include "temp_dir.h"
#include "thread_names.h"

namespace host {
namespace {

using namespace p2p;
namespace tiles = p2p::testing;

using namespace std::chrono_literals;
using testsupport::FakeDataChannel;

// Generous: the suite shares two cores with other builds.
constexpr auto kLong = 30s;
constexpr auto kNever = std::chrono::hours(1);  // a frame interval no test outlives

constexpr int kW = 320, kH = 180;  // the fake display: 8 × 4 tiles of 40 × 45

const char* kBlankWarning =
    "захват: чёрный/пустой экран — если это сессия RDP, не сворачивайте окно клиента (см. "
    "docs/rdp-remote-desktop.md)";

std::string Input(inputproto::Event ev) {
  return std::string(kTagInput) + *inputproto::Encode(ev);
}

// The payloads of `tag` among `sent`, put together from their chunks.
std::vector<std::string> Payloads(const std::vector<std::string>& sent, std::string_view tag) {
  std::vector<std::string> out;
  std::string current;
  for (const std::string& m : sent) {
    if (m.size() <= kChunkHeaderSize || !HasPrefix(m, tag)) continue;
    uint16_t index = GetU16(m, 7), count = GetU16(m, 9);
    if (index == 0) current.clear();
    current.append(m, kChunkHeaderSize);
    if (index + 1 == count) out.push_back(std::move(current));
  }
  return out;
}

template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout = kLong) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The fixed-rate streams (the rules before pacing) for the life of the object.
struct FixedRateStreams {
  FixedRateStreams() { host::testing::UseFixedRateStreams(true); }
  ~FixedRateStreams() { host::testing::UseFixedRateStreams(false); }
};

class ViewerHostTest : public ::testing::Test {
 protected:
  void SetUp() override { capturer_->SetDesktop(tiles::Blocks(kW, kH)); }
  void TearDown() override { host_.reset(); }

  // Starts a host whose viewer has opened `dc_` already (unless it is null). `kind` picks the
  // mode: "tiles" or "jpeg".
  void Start(SenderKind kind, ScreenSenderConfig cfg, std::chrono::nanoseconds interval,
             std::chrono::nanoseconds channel_wait = 45s, Platform* platform = nullptr,
             std::function<void()> endConnection = {}) {
    if (cfg.Mode.empty()) cfg.Mode = kind == SenderKind::Tiles ? "tiles" : "jpeg";
    host_ = std::make_unique<ViewerHost>(runtime_, platform ? *platform : platform_, cfg,
                                         ctx_.get_token(), HostTimings{channel_wait, interval},
                                         HostExtras{.endConnection = std::move(endConnection)});
    if (dc_) host_->OnRemoteChannel(dc_);
  }

  std::vector<std::string> JPEGs() const { return Payloads(dc_->Sent(), kTagJPEG); }
  std::vector<std::string> TileFrames() const { return Payloads(dc_->Sent(), kTagTiles); }
  bool WaitJPEGs(size_t n) {
    return WaitUntil([&] { return JPEGs().size() >= n; });
  }
  bool WaitTileFrames(size_t n) {
    return WaitUntil([&] { return TileFrames().size() >= n; });
  }
  // Sends a ping and waits for its echo: everything delivered before it has been handled.
  bool PingRoundTrip(int64_t seq) {
    std::string ping = BuildPing(seq);
    dc_->Deliver(ping);
    return WaitUntil([&] {
      auto sent = dc_->Sent();
      return std::find(sent.begin(), sent.end(), ping) != sent.end();
    });
  }

  base::LogCapture log_;
  testsupport::TempHome home_;
  base::Runtime runtime_;
  std::shared_ptr<testsupport::FakeCapturer> capturer_ =
      std::make_shared<testsupport::FakeCapturer>(kW, kH);
  std::shared_ptr<testsupport::RecordingInjector> injector_ =
      std::make_shared<testsupport::RecordingInjector>();
  testsupport::FakePlatform platform_{capturer_, injector_};
  std::shared_ptr<FakeDataChannel> dc_ = std::make_shared<FakeDataChannel>();
  std::stop_source ctx_;
  std::unique_ptr<ViewerHost> host_;
};

TEST(ScreenSenderConfig, CompletedWithTheDefaultsOfEachSender) {
  struct Case {
    SenderKind kind;
    ScreenSenderConfig in, want;
  };
  const Case cases[] = {
      {SenderKind::WholeFrame, {"jpeg"}, {"jpeg", 10, 85, 0, 0, 1920, false}},
      {SenderKind::Tiles, {"tiles"}, {"tiles", 10, 90, 8, 4, 1920, false}},
      {SenderKind::Tiles, {"tiles", -1, -5, 1, 0, -1, true}, {"tiles", 10, 90, 8, 4, 1920, true}},
      {SenderKind::WholeFrame, {"video", 8, 82, 1, 1, 1280}, {"video", 8, 82, 1, 1, 1280}},
      {SenderKind::Tiles, {"tiles", 3, 40, 2, 2, 640}, {"tiles", 3, 40, 2, 2, 640}},
  };
  for (const Case& c : cases) {
    ScreenSenderConfig got = CompleteScreenSenderConfig(c.kind, c.in);
    EXPECT_EQ(got.Mode, c.want.Mode);
    EXPECT_EQ(got.FPS, c.want.FPS) << c.in.Mode;
    EXPECT_EQ(got.Quality, c.want.Quality) << c.in.Mode;
    EXPECT_EQ(got.TileCols, c.want.TileCols) << c.in.Mode;
    EXPECT_EQ(got.TileRows, c.want.TileRows) << c.in.Mode;
    EXPECT_EQ(got.MaxWidth, c.want.MaxWidth) << c.in.Mode;
    EXPECT_EQ(got.IgnoreRemoteInput, c.want.IgnoreRemoteInput) << c.in.Mode;
  }
  EXPECT_EQ(FrameInterval(CompleteScreenSenderConfig(SenderKind::Tiles, {}).FPS), 100ms);
  EXPECT_EQ(FrameInterval(8), 125ms);
  EXPECT_EQ(FrameInterval(3), std::chrono::nanoseconds(333'333'333));
}

TEST_F(ViewerHostTest, WholeFrameSenderSendsItsFirstFrameAtOnceWithDefaultQuality) {
  Start(SenderKind::WholeFrame, {"jpeg"}, kNever);
  ASSERT_TRUE(WaitJPEGs(1)) << "no frame without waiting for a tick";
  EXPECT_EQ(capturer_->captures(), 1);
  // Quality 0 means 85: the encoder is deterministic, so the bytes tell.
  auto want = screen::CaptureFullScreenJPEGMax(*capturer_, 85, 1920);
  ASSERT_TRUE(want);
  EXPECT_TRUE(JPEGs()[0] == want->Data);
}

TEST_F(ViewerHostTest, WholeFramesAreScaledToTheDefaultMaximumWidth) {
  capturer_->SetDisplays({{0, 0, 2560, 1440}});
  capturer_->SetDesktop(tiles::Blocks(2560, 1440));
  Start(SenderKind::WholeFrame, {"jpeg"}, kNever);
  ASSERT_TRUE(WaitJPEGs(1));
  auto img = screen::DecodeJPEG(JPEGs()[0]);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->Width(), 1920);
  EXPECT_EQ(img->Height(), 1080);
}

TEST_F(ViewerHostTest, TileSenderSendsEveryTileOneIntervalAfterOpening) {
  constexpr auto interval = 1500ms;
  auto started = std::chrono::steady_clock::now();
  Start(SenderKind::Tiles, {"tiles"}, interval);
  ASSERT_TRUE(WaitTileFrames(1));
  EXPECT_GE(std::chrono::steady_clock::now() - started, interval);
  // Every tile of the default 8 × 4 grid at the default quality 90.
  TileEncoder fresh;
  auto want = fresh.Step(tiles::Blocks(kW, kH), 8, 4, 90);
  ASSERT_TRUE(want && *want);
  EXPECT_TRUE(TileFrames()[0] == **want);
  EXPECT_EQ(tiles::ParseTiles(TileFrames()[0]).N, 32);
}

TEST_F(ViewerHostTest, InputOtherThanPointerMovesAsksForAFrameAtOnce) {
  Start(SenderKind::WholeFrame, {"jpeg"}, kNever);
  ASSERT_TRUE(WaitJPEGs(1));

  dc_->Deliver(Input({.T = "mm", .X = 0.5, .Y = 0.5}));
  ASSERT_TRUE(WaitUntil([&] { return injector_->Calls().size() == 1; }));
  std::this_thread::sleep_for(300ms);  // time enough for a frame a kick would have caused
  EXPECT_EQ(capturer_->captures(), 1) << "a pointer move must not raise the frame rate";

  struct Case {
    inputproto::Event ev;
    size_t injected;  // calls the event makes on the injector
  };
  const Case kicking[] = {
      {{.T = "md", .X = 0.25, .Y = 0.5}, 2}, {{.T = "mu", .X = 0.25, .Y = 0.5}, 2},
      {{.T = "wh", .Dy = 120}, 2},           {{.T = "kr", .R = 0x044F}, 1},
      {{.T = "kk", .KeyName = "Return"}, 1},
  };
  size_t frames = 1, calls = 1;
  for (const Case& c : kicking) {
    dc_->Deliver(Input(c.ev));
    ++frames;
    calls += c.injected;
    ASSERT_TRUE(WaitJPEGs(frames)) << c.ev.T;
    EXPECT_EQ(injector_->Calls().size(), calls) << c.ev.T;
  }
  EXPECT_EQ(injector_->Calls()[1], "move 80 90");
  EXPECT_EQ(injector_->Calls()[2], "mouse 0x0002 0");
  EXPECT_EQ(capturer_->captures(), int(frames));
}

TEST_F(ViewerHostTest, UndecodableInputIsDroppedSilently) {
  Start(SenderKind::WholeFrame, {"jpeg"}, kNever);
  ASSERT_TRUE(WaitJPEGs(1));
  log_.Clear();
  dc_->Deliver(std::string(kTagInput) + "{not json");
  dc_->Deliver(std::string(kTagInput));
  dc_->Deliver("XYZ1 something else");
  // Text is read as extension messages only: input in a text message is not performed, and text
  // that is no extension message is logged once for the connection.
  dc_->Deliver(Input({.T = "md"}), /*binary=*/false);
  dc_->Deliver(Input({.T = "md"}), /*binary=*/false);
  ASSERT_TRUE(PingRoundTrip(1));
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(injector_->Calls().empty());
  EXPECT_EQ(capturer_->captures(), 1);
  ASSERT_EQ(log_.Lines().size(), 1u);
  EXPECT_THAT(log_.Lines()[0], ::testing::StartsWith("расширения: текст без объекта JSON"));
}

TEST_F(ViewerHostTest, PingsAndFilesWorkWhetherOrNotInputIsIgnored) {
  for (bool ignore : {false, true}) {
    SCOPED_TRACE(ignore ? "IgnoreRemoteInput" : "input allowed");
    dc_ = std::make_shared<FakeDataChannel>();
    injector_->Clear();
    Start(SenderKind::WholeFrame, {.Mode = "jpeg", .IgnoreRemoteInput = ignore}, kNever);
    ASSERT_TRUE(WaitJPEGs(1));
    int captures = capturer_->captures();

    FakeDataChannel viewer;  // records what a viewer would send
    std::string name = ignore ? "ignored.txt" : "allowed.txt";
    ASSERT_TRUE(SendFileOverDC(&viewer, name, "file contents"));
    dc_->Deliver(Input({.T = "md", .X = 0.5, .Y = 0.5}));
    for (const std::string& m : viewer.Sent()) dc_->Deliver(m);
    ASSERT_TRUE(PingRoundTrip(7));

    std::ifstream saved(home_.File("Downloads/" + name));
    std::string contents((std::istreambuf_iterator<char>(saved)), {});
    EXPECT_EQ(contents, "file contents");
    if (ignore) {
      std::this_thread::sleep_for(200ms);
      EXPECT_TRUE(injector_->Calls().empty());
      EXPECT_EQ(capturer_->captures(), captures) << "dropped input asks for no frame";
    } else {
      EXPECT_EQ(injector_->Calls().size(), 2u);
      EXPECT_TRUE(WaitUntil([&] { return capturer_->captures() == captures + 1; }));
    }
    host_.reset();
  }
}

TEST_F(ViewerHostTest, MessagesWaitForTheOneBeforeWithoutHoldingUpTheChannel) {
  // An injector that holds the first call until released: a slow injection (or file save).
  class SlowInjector : public testsupport::RecordingInjector {
   public:
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    void SetCursorPos(int x, int y) override {
      released.wait();
      RecordingInjector::SetCursorPos(x, y);
    }
  };
  auto slow = std::make_shared<SlowInjector>();
  testsupport::FakePlatform slow_platform(capturer_, slow);
  bool released = false;
  auto release = [&] {
    if (!std::exchange(released, true)) slow->release.set_value();
  };
  struct Always {
    std::function<void()> fn;
    ~Always() { fn(); }
  } release_on_failure{release};
  Start(SenderKind::WholeFrame, {"jpeg"}, kNever, 45s, &slow_platform);
  ASSERT_TRUE(WaitJPEGs(1));

  auto delivered = std::async(std::launch::async, [&] {
    dc_->Deliver(Input({.T = "mm", .X = 0.5, .Y = 0.5}));
    dc_->Deliver(BuildPing(3));
  });
  ASSERT_EQ(delivered.wait_for(kLong), std::future_status::ready)
      << "the channel's handler waited for the message task";
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(dc_->SentCount(), 1u) << "the ping overtook the event before it";
  release();
  ASSERT_TRUE(dc_->WaitForSent(2, kLong));
  EXPECT_EQ(dc_->Sent()[1], BuildPing(3));
  EXPECT_EQ(slow->Calls().size(), 1u);
  host_.reset();
}

TEST_F(ViewerHostTest, AViewerThatOverrunsTheInboxIsCutOffOnceAndNothingMoreIsTaken) {
  // The first input event holds the inbox, as an injection far slower than the viewer.
  class HeldInjector : public testsupport::RecordingInjector {
   public:
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    void SetCursorPos(int x, int y) override {
      released.wait();
      RecordingInjector::SetCursorPos(x, y);
    }
  };
  auto held = std::make_shared<HeldInjector>();
  testsupport::FakePlatform held_platform(capturer_, held);
  struct Always {
    std::shared_ptr<HeldInjector> held;
    ~Always() { held->release.set_value(); }
  } release_at_end{held};
  std::atomic<int> ends{0};
  Start(SenderKind::WholeFrame, {"jpeg"}, kNever, 45s, &held_platform, [&] { ++ends; });
  ASSERT_TRUE(WaitJPEGs(1));

  const std::string cut =
      "host-inbox: очередь сообщений зрителя больше 16 МиБ — соединение закрыто";
  dc_->Deliver(Input({.T = "mm", .X = 0.5, .Y = 0.5}));
  // Fifteen messages of 1 MiB wait behind it within the 16 MiB; the sixteenth is one too many.
  const std::string mib(1 << 20, 'x');
  for (int i = 0; i < 15; ++i) dc_->Deliver(mib);
  EXPECT_EQ(log_.Count(cut), 0u);
  EXPECT_EQ(dc_->State(), p2p::ReadyState::Open);
  dc_->Deliver(mib);
  EXPECT_EQ(log_.Count(cut), 1u);
  EXPECT_EQ(dc_->State(), p2p::ReadyState::Closed);
  EXPECT_EQ(ends, 1);

  // Whatever still comes is not taken: no second line, no second end, no second injection.
  dc_->Deliver(mib);
  dc_->Deliver(Input({.T = "mm", .X = 0.25, .Y = 0.25}));
  EXPECT_EQ(log_.Count(cut), 1u);
  EXPECT_EQ(ends, 1);
  held->release.set_value();
  release_at_end.held = std::make_shared<HeldInjector>();
  EXPECT_TRUE(WaitUntil([&] { return held->Calls().size() == 1; }));
  host_.reset();  // joins the inbox: everything queued has been handled
  EXPECT_EQ(held->Calls().size(), 1u);
}

TEST_F(ViewerHostTest, AFailingPingEchoIsLogged) {
  Start(SenderKind::WholeFrame, {"jpeg"}, kNever);
  ASSERT_TRUE(WaitJPEGs(1));
  dc_->RefuseSendsAfter(0);
  dc_->Deliver(BuildPing(9));
  EXPECT_TRUE(WaitUntil([&] { return log_.Contains("ping echo: fake: send refused"); }));
}

// While capture fails after a good frame, the viewer keeps getting that frame, and blank
// captures are not counted. At the fixed rate it goes out at every tick (the paced streams send it
// as an unchanged screen: paced_sender_test.cpp).
TEST_F(ViewerHostTest, TheLastGoodFrameIsResentWhileCaptureFails) {
  FixedRateStreams fixed;
  struct Case {
    const char* what;
    std::function<void(testsupport::FakeCapturer&)> fail;
    const char* logged;
  };
  const Case cases[] = {
      {"capture error", [](auto& c) { c.FailCaptures(base::Error("display gone")); },
       "screen capture error: display gone"},
      {"blank screen", [](auto& c) { c.Fill(0, 0, 0); },
       "screen capture error: captured frame is blank (RDP minimized or no desktop image)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    capturer_->FailCaptures(std::nullopt);
    capturer_->SetDesktop(tiles::Blocks(kW, kH, 1));
    dc_ = std::make_shared<FakeDataChannel>();
    log_.Clear();
    Start(SenderKind::WholeFrame, {"jpeg"}, 2ms);
    ASSERT_TRUE(WaitJPEGs(1));
    c.fail(*capturer_);
    ASSERT_TRUE(WaitUntil([&] { return log_.Count(c.logged) >= 60; }));
    host_.reset();
    auto frames = JPEGs();
    ASSERT_GE(frames.size(), 61u);
    for (size_t i = 1; i < frames.size(); ++i) ASSERT_TRUE(frames[i] == frames[0]) << i;
    EXPECT_FALSE(log_.Contains("захват:"));
  }
}

TEST_F(ViewerHostTest, ABlankScreenFromTheStartSendsNothingAndWarnsAtFiftyAndEveryHundred) {
  capturer_->Fill(0, 0, 0);
  Start(SenderKind::WholeFrame, {"jpeg"}, 2ms);
  ASSERT_TRUE(WaitUntil([&] { return log_.Contains("(200 попыток)"); }, 120s));
  host_.reset();
  EXPECT_EQ(dc_->SentCount(), 0u);

  // Each warning follows the failure that made the count.
  auto lines = log_.Lines();
  int failures = 0;
  std::vector<int> warned_at;
  for (const std::string& line : lines) {
    if (line.rfind("screen capture error: captured frame is blank", 0) == 0) ++failures;
    if (line.rfind("захват:", 0) == 0) {
      warned_at.push_back(failures);
      if (failures == 50) {
        EXPECT_EQ(line, kBlankWarning);
      }
    }
  }
  ASSERT_GE(warned_at.size(), 3u);
  EXPECT_EQ(std::vector<int>(warned_at.begin(), warned_at.begin() + 3),
            (std::vector<int>{50, 100, 200}));
  for (size_t i = 3; i < warned_at.size(); ++i) EXPECT_EQ(warned_at[i], 100 * int(i - 1));
  EXPECT_TRUE(log_.Contains(
      "захват: всё ещё пустой кадр (100 попыток) — разверните окно RDP или используйте "
      "физический экран"));
}

TEST_F(ViewerHostTest, AViewerThatNeverOpensAChannelIsGivenUpAfterTheLimit) {
  dc_ = nullptr;
  Start(SenderKind::WholeFrame, {"jpeg"}, 10ms, 300ms);
  ASSERT_TRUE(WaitUntil([&] { return log_.Contains("DataChannel от клиента не получен"); }));
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{"DataChannel от клиента не получен (таймаут)"});
  // Channels that come later wait, two of them, and are never used; the next is one too many.
  std::vector<std::shared_ptr<FakeDataChannel>> late;
  for (int i = 0; i < 3; ++i) {
    late.push_back(std::make_shared<FakeDataChannel>());
    host_->OnRemoteChannel(late.back());
  }
  std::this_thread::sleep_for(300ms);
  for (const auto& dc : late) EXPECT_EQ(dc->SentCount(), 0u);
  EXPECT_EQ(capturer_->captures(), 0);
  EXPECT_EQ(log_.Count("OnDataChannel: лишний канал, игнор"), 1u);
}

TEST_F(ViewerHostTest, OnlyTheFirstChannelIsServed) {
  Start(SenderKind::WholeFrame, {"jpeg"}, kNever);
  ASSERT_TRUE(WaitJPEGs(1));
  auto second = std::make_shared<FakeDataChannel>();
  host_->OnRemoteChannel(second);
  second->Deliver(BuildPing(1));
  ASSERT_TRUE(PingRoundTrip(2));
  EXPECT_EQ(second->SentCount(), 0u);
}

TEST_F(ViewerHostTest, TheSessionEndingWhileWaitingForTheChannelEndsSilently) {
  dc_ = nullptr;
  Start(SenderKind::Tiles, {"tiles"}, 10ms, 500ms);
  ctx_.request_stop();
  std::this_thread::sleep_for(700ms);
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(ViewerHostTest, AChannelStillConnectingIsServedOnceItOpens) {
  dc_ = std::make_shared<FakeDataChannel>(ReadyState::Connecting);
  Start(SenderKind::WholeFrame, {"jpeg"}, 10ms);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(capturer_->captures(), 0);
  dc_->SetState(ReadyState::Open);
  EXPECT_TRUE(WaitJPEGs(1));
}

TEST_F(ViewerHostTest, AClosedChannelEndsThePicturesAtTheNextTick) {
  Start(SenderKind::WholeFrame, {"jpeg"}, 20ms);
  ASSERT_TRUE(WaitJPEGs(3));
  // Closing: passes are skipped, not ended.
  dc_->SetState(ReadyState::Closing);
  std::this_thread::sleep_for(50ms);
  int skipped_from = capturer_->captures();
  std::this_thread::sleep_for(200ms);
  EXPECT_LE(capturer_->captures(), skipped_from + 1);
  dc_->SetState(ReadyState::Open);
  int reopened = capturer_->captures();
  ASSERT_TRUE(WaitUntil([&] { return capturer_->captures() >= reopened + 3; }));

  dc_->SetState(ReadyState::Closed);
  int at_close = capturer_->captures();
  std::this_thread::sleep_for(200ms);  // ten ticks
  EXPECT_LE(capturer_->captures(), at_close + 1) << "a pass already under way may finish";
  int ended = capturer_->captures();
  dc_->SetState(ReadyState::Open);  // a stream that merely skipped would capture again
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(capturer_->captures(), ended);
}

TEST_F(ViewerHostTest, TheSessionEndingStopsPicturesButNotTheMessages) {
  Start(SenderKind::Tiles, {"tiles"}, 20ms);
  ASSERT_TRUE(WaitTileFrames(1));
  ctx_.request_stop();
  std::this_thread::sleep_for(100ms);  // a pass under way may finish
  int captures = capturer_->captures();
  size_t sent = dc_->SentCount();

  dc_->Deliver(Input({.T = "md", .X = 0.5, .Y = 0.5}));
  ASSERT_TRUE(PingRoundTrip(2));
  EXPECT_EQ(injector_->Calls().size(), 2u) << "input is still performed";
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(capturer_->captures(), captures) << "neither ticks nor a kick make a picture";
  EXPECT_EQ(dc_->SentCount(), sent + 1);  // the echo
}

TEST_F(ViewerHostTest, NothingRunsOnceTheHostIsClosed) {
  Start(SenderKind::WholeFrame, {"jpeg"}, 5ms);
  ASSERT_TRUE(WaitJPEGs(3));
  EXPECT_EQ(testsupport::CountThreads("host-frames"), 1);
  EXPECT_EQ(testsupport::CountThreads("host-inbox"), 1);
  host_->Close();
  // Close joined the host's queues: from here on, nothing is captured or sent.
  EXPECT_EQ(testsupport::CountThreads("host-"), 0);
  EXPECT_EQ(dc_->State(), ReadyState::Closed) << "the host closes its channel";
  dc_->SetState(ReadyState::Open);
  int captures = capturer_->captures();
  size_t sent = dc_->SentCount();
  dc_->Deliver(BuildPing(4));
  dc_->Deliver(Input({.T = "md"}));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(capturer_->captures(), captures);
  EXPECT_EQ(dc_->SentCount(), sent) << "no echo after the host is closed";
  EXPECT_TRUE(injector_->Calls().empty());
  host_->Close();  // a second Close does nothing
}

TEST_F(ViewerHostTest, AHostStillWaitingForItsChannelClosesAtOnce) {
  dc_ = nullptr;
  Start(SenderKind::WholeFrame, {"jpeg"}, 5ms);
  auto before = std::chrono::steady_clock::now();
  host_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 20s) << "it waited for the 45 s limit";
  EXPECT_EQ(testsupport::CountThreads("host-"), 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(log_.Lines().empty());
}

// A picture blocked behind a full channel does not hold up the end: closing the host closes the
// channel, which ends the wait for room (fixed rate) or the watch for the drain (paced).
TEST_F(ViewerHostTest, ClosingEndsAPictureWaitingForRoom) {
  for (bool fixed_rate : {true, false}) {
    SCOPED_TRACE(fixed_rate ? "fixed rate" : "paced");
    std::optional<FixedRateStreams> fixed;
    if (fixed_rate) fixed.emplace();
    dc_ = std::make_shared<FakeDataChannel>();
    Start(SenderKind::WholeFrame, {"jpeg"}, kNever);
    ASSERT_TRUE(WaitJPEGs(1));
    int captures = capturer_->captures();
    dc_->SetBufferedAmount(1 << 20);
    dc_->Deliver(Input({.T = "md"}));  // a kick: the next picture waits for room
    if (fixed_rate) {
      ASSERT_TRUE(WaitUntil([&] { return capturer_->captures() == captures + 1; }));
    }
    ASSERT_TRUE(PingRoundTrip(1));
    auto before = std::chrono::steady_clock::now();
    host_->Close();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 20s) << "it waited for the 45 s limit";
    host_.reset();
  }
}

// The paced stream over its real threads: the picture in the channel holds back ticks and a kick
// until the channel reports the drain, which then answers the kick at once.
TEST_F(ViewerHostTest, APictureInFlightHoldsBackPicturesUntilTheChannelDrains) {
  dc_->SetBufferedAmountAfterSend(1 << 20);  // every picture stays in the channel
  Start(SenderKind::WholeFrame, {"jpeg"}, 5ms);
  ASSERT_TRUE(WaitJPEGs(1));
  capturer_->SetDesktop(tiles::Blocks(kW, kH, 1));  // a screen that changed
  dc_->Deliver(Input({.T = "md", .X = 0.5, .Y = 0.5}));
  ASSERT_TRUE(WaitUntil([&] { return injector_->Calls().size() == 2; }));
  std::this_thread::sleep_for(300ms);  // sixty ticks
  EXPECT_EQ(capturer_->captures(), 1) << "nothing is captured while a picture is in flight";
  EXPECT_EQ(JPEGs().size(), 1u);

  dc_->SetBufferedAmountAfterSend(0);
  dc_->SetBufferedAmount(0);  // the drain, reported on this thread as the stack would
  ASSERT_TRUE(WaitJPEGs(2));
  auto img = screen::DecodeJPEG(JPEGs()[1]);
  ASSERT_TRUE(img);
  EXPECT_TRUE(JPEGs()[1] == *screen::EncodeJPEG(tiles::Blocks(kW, kH, 1), 85)) << "the new screen";
}

// A tick skipped while a picture was in flight is served as soon as the link is free, not at the
// next tick of the interval.
TEST_F(ViewerHostTest, ATickSkippedInFlightIsServedAtTheDrain) {
  dc_->SetBufferedAmountAfterSend(1 << 20);
  Start(SenderKind::WholeFrame, {"jpeg"}, 2s);
  ASSERT_TRUE(WaitJPEGs(1));
  capturer_->SetDesktop(tiles::Blocks(kW, kH, 1));
  std::this_thread::sleep_for(2200ms);  // the tick at 2 s finds the picture in flight
  EXPECT_EQ(JPEGs().size(), 1u);

  dc_->SetBufferedAmountAfterSend(0);
  auto drained = std::chrono::steady_clock::now();
  dc_->SetBufferedAmount(0);
  ASSERT_TRUE(WaitJPEGs(2));
  EXPECT_LT(std::chrono::steady_clock::now() - drained, 1500ms) << "it waited for the 4 s tick";
}

// Tile frames driven by kicks alone: each "md" makes exactly one pass.
// The fixed-rate stream's memory counts a refused payload as sent, so its tiles stay missing
// until they change; the paced stream's memory holds only what the channel took, so the next
// picture carries every tile.
TEST_F(ViewerHostTest, TilesOfAFailedSendFollowAtTheNextPicture) {
  for (bool fixed_rate : {true, false}) {
    SCOPED_TRACE(fixed_rate ? "fixed rate" : "paced");
    std::optional<FixedRateStreams> fixed;
    if (fixed_rate) fixed.emplace();
    dc_ = std::make_shared<FakeDataChannel>();
    capturer_->SetDesktop(tiles::Blocks(kW, kH));
    const int captures0 = capturer_->captures();
    Start(SenderKind::Tiles, {"tiles"}, kNever);
    auto kick = [&] { dc_->Deliver(Input({.T = "md"})); };
    kick();
    ASSERT_TRUE(WaitTileFrames(1));
    EXPECT_EQ(tiles::ParseTiles(TileFrames()[0]).N, 32);

    auto screen = tiles::Blocks(kW, kH);
    tiles::Fill(screen, {5, 5, 15, 15}, 255, 255, 255);  // tile 0
    capturer_->SetDesktop(screen.Clone());
    dc_->RefuseSendsAfter(0);
    const size_t refused = log_.Count("DataChannel TL1 send: fake: send refused");
    kick();
    ASSERT_TRUE(WaitUntil(
        [&] { return log_.Count("DataChannel TL1 send: fake: send refused") == refused + 1; }));
    dc_->RefuseSendsAfter(1000);

    kick();  // unchanged since the refused payload
    ASSERT_TRUE(WaitUntil([&] { return capturer_->captures() >= captures0 + 3; }));
    if (fixed_rate) {
      std::this_thread::sleep_for(50ms);
      EXPECT_EQ(TileFrames().size(), 1u) << "nothing";
    } else {
      ASSERT_TRUE(WaitTileFrames(2));
      EXPECT_EQ(tiles::ParseTiles(TileFrames()[1]).N, 32) << "every tile";
    }
    const size_t before = TileFrames().size();
    tiles::Fill(screen, {300, 170, 310, 175}, 0, 0, 255);  // tile 31
    capturer_->SetDesktop(screen.Clone());
    kick();
    ASSERT_TRUE(WaitTileFrames(before + 1));
    auto last = tiles::ParseTiles(TileFrames()[before]);
    ASSERT_EQ(last.N, 1);
    EXPECT_EQ(last.order[0], 31);
    host_->Close();
    host_.reset();
  }
}

TEST_F(ViewerHostTest, TileCaptureFailuresAreLoggedAndSendNothing) {
  capturer_->FailCaptures(base::Error("display gone"));
  Start(SenderKind::Tiles, {"tiles"}, 5ms);
  ASSERT_TRUE(WaitUntil([&] { return log_.Count("screen capture (tiles): display gone") >= 3; }));
  capturer_->FailCaptures(std::nullopt);
  ASSERT_TRUE(WaitTileFrames(1));
  EXPECT_EQ(tiles::ParseTiles(TileFrames()[0]).N, 32) << "the first frame that could be sent";
}

}  // namespace
}  // namespace host
