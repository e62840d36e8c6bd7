// The paced sender on a fake clock, over a fake channel that a simulated link drains at the rate
// each test chooses, with a fake screen: what goes out, when, and at which setting.
#include "host/paced_sender.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "fake_data_channel.h"
#include "p2p/messages.h"
#include "p2p/tile_test_util.h"
#include "p2p/wire.h"
#include "screen/fake_capturer.h"
#include "screen/jpeg.h"
#include "screen/jpeg_quality.h"

namespace host {

void PrintTo(const PictureSetting& s, std::ostream* os) {
  *os << s.quality << "@" << s.width;
}

namespace {

using namespace std::chrono_literals;
using Clock = PacedSender::Clock;
using testsupport::FakeDataChannel;
namespace tiles = p2p::testing;

const Clock::time_point T0 = Clock::time_point() + 1000s;
constexpr auto kTick = 100ms;

// A desktop photograph stand-in: smooth colour with grain, different everywhere for each `seed`,
// so every capture is a new picture whose JPEG shrinks with the quality as a photograph's does.
screen::RGBAImage Photo(int w, int h, int seed) {
  screen::RGBAImage img(w, h);
  uint32_t grain = 2166136261u ^ uint32_t(seed);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      grain = grain * 1664525u + 1013904223u;
      int g = int(grain >> 27) - 16;  // -16..15
      uint8_t* p = img.PixAt(x, y);
      p[0] = uint8_t(std::clamp((x + seed * 40) % 256 + g, 0, 255));
      p[1] = uint8_t(std::clamp((y * 2 + seed * 25) % 256 + g, 0, 255));
      p[2] = uint8_t(std::clamp(((x + y) / 3 + seed * 60) % 256 + g, 0, 255));
      p[3] = 255;
    }
  }
  return img;
}

// One picture that went out: when, its bytes, and what the channel held just before it.
struct Sent {
  Clock::time_point at;
  std::string tag;      // "JP1" or "TL1"
  std::string payload;  // put together from its chunks
  uint64_t held_before = 0;
};

// The stream's side on a fake clock: ticks every 100 ms, kicks when the test says, and a link that
// takes `rate` bytes per second off the channel in steps of 1 ms. A drain the channel reports is
// handed to the sender right after the step, as the posted report would be.
class Bench {
 public:
  Bench(SenderKind kind, ScreenSenderConfig cfg, int w, int h)
      : capturer_(w, h),
        sender_(
            kind, CompleteScreenSenderConfig(kind, cfg), *dc_, capturer_,
            [this] { ++drain_reports_; },
            PacedSenderOptions{.now = [this] { return now_; },
                               .log = [this](const std::string& l) { log.push_back(l); }}) {
    dc_->QueueSends();
  }

  testsupport::FakeCapturer& capturer() { return capturer_; }
  FakeDataChannel& channel() { return *dc_; }
  PacedSender& sender() { return sender_; }
  Clock::time_point now() const { return now_; }

  double rate = 1e9;  // bytes per second
  // How long the sender's thread takes to get to a drain the channel reported (busy encoding,
  // starved of CPU).
  Clock::duration report_late{};
  // Called at each tick before the sender sees it (a screen that changes).
  std::function<void(int tick)> before_tick;
  std::vector<Sent> sent;
  std::vector<std::string> log;
  int ticks = 0;
  int ticks_in_flight = 0;  // ticks that came while the channel held a picture
  // Tick also when the sender asks to be ticked early (TickDue), as the stream does.
  bool due_ticks = false;

  void Run(Clock::duration d) {
    const Clock::time_point end = now_ + d;
    while (now_ < end) {
      if (now_ >= next_tick_) {
        next_tick_ += kTick;
        if (before_tick) before_tick(ticks);
        ++ticks;
        if (dc_->BufferedAmount() > 0) ++ticks_in_flight;
        Call([&] { return sender_.Tick(); });
      } else if (auto due = sender_.TickDue(); due_ticks && due && now_ >= *due) {
        Call([&] { return sender_.Tick(); });
      }
      now_ += 1ms;
      carry_ += rate * 1e-3;
      auto taken = dc_->Drain(uint64_t(carry_));
      carry_ -= double(taken);
      if (dc_->BufferedAmount() == 0) carry_ = 0;  // an idle link saves nothing up
      if (drain_reports_ > 0 && !report_due_) report_due_ = now_ + report_late;
      if (report_due_ && now_ >= *report_due_) {
        report_due_.reset();
        while (drain_reports_ > 0) {
          --drain_reports_;
          Call([&] { return sender_.Drained(); });
        }
      }
    }
  }

  void Kick(std::optional<PacedSender::Point> at = std::nullopt) {
    Call([&] { return sender_.Kick(at); });
  }

  // The settings of the whole frames sent from `from` on, read back from the pictures, without
  // repeats.
  std::vector<PictureSetting> FrameSettingsSince(Clock::time_point from) const {
    std::vector<PictureSetting> out;
    for (const Sent& s : sent) {
      if (s.at < from || s.tag != p2p::kTagJPEG) continue;
      PictureSetting got{*screen::EstimateJPEGQuality(s.payload),
                         screen::ReadJPEGHeader(s.payload)->width};
      if (out.empty() || !(out.back() == got)) out.push_back(got);
    }
    return out;
  }

 private:
  void Call(const std::function<bool()>& event) {
    uint64_t held = dc_->BufferedAmount();
    size_t before = dc_->SentCount();
    ASSERT_TRUE(event()) << "the channel is open";
    auto msgs = dc_->Sent();
    for (size_t i = before; i < msgs.size(); ++i) {
      const std::string& m = msgs[i];
      uint16_t index = p2p::GetU16(m, 7), count = p2p::GetU16(m, 9);
      if (index == 0) {
        sent.push_back({now_, m.substr(0, 3), "", held});
        held = dc_->BufferedAmount();
      }
      sent.back().payload.append(m, p2p::kChunkHeaderSize);
      ASSERT_LT(index, count);
    }
  }

  testsupport::FakeCapturer capturer_;
  std::shared_ptr<FakeDataChannel> dc_ = std::make_shared<FakeDataChannel>();
  Clock::time_point now_ = T0;
  Clock::time_point next_tick_ = T0;
  double carry_ = 0;
  int drain_reports_ = 0;
  std::optional<Clock::time_point> report_due_;
  PacedSender sender_;
};

// Whatever the link, no picture is handed to the channel while it still holds one, and the first
// tick once the link has had its share of the picture's time (PicturePacing::kLinkShare) sends the
// next.
TEST(PacedSender, NoTickSendsWhileAPictureIsInFlight) {
  for (SenderKind kind : {SenderKind::WholeFrame, SenderKind::Tiles}) {
    SCOPED_TRACE(kind == SenderKind::Tiles ? "tiles" : "whole frames");
    Bench b(kind, {}, 640, 360);
    // Slower than even the lowest quality of this screen needs for one tick.
    b.rate = 100e3;
    b.before_tick = [&](int tick) { b.capturer().SetDesktop(Photo(640, 360, tick)); };
    b.Run(6s);
    ASSERT_GE(b.sent.size(), 5u);
    EXPECT_GE(b.ticks_in_flight, b.ticks / 3) << "the link should keep pictures in flight";
    for (size_t i = 0; i < b.sent.size(); ++i) {
      EXPECT_EQ(b.sent[i].held_before, 0u) << "picture " << i << " went out behind another";
      EXPECT_EQ((b.sent[i].at - T0) % kTick, Clock::duration(0)) << "only ticks send here";
    }
    // Each picture after the first went out at the first tick after its predecessor's share of
    // the link: the link never waited a whole interval more for the next.
    for (size_t i = 1; i < b.sent.size(); ++i) {
      auto link_time = std::chrono::duration<double>(double(b.sent[i - 1].payload.size()) / b.rate /
                                                     PicturePacing::kLinkShare);
      EXPECT_LT(b.sent[i].at - b.sent[i - 1].at,
                std::chrono::duration_cast<Clock::duration>(link_time) + kTick + 2ms)
          << "picture " << i;
    }
  }
}

// Whether a run of settings settles without flickering: it may overshoot and come back once, but
// it never turns twice.
int Turns(const std::vector<PictureSetting>& settings) {
  auto size = [](const PictureSetting& s) { return JPEGSizeFactor(s.quality) * s.width * s.width; };
  int turns = 0, last = 0;
  for (size_t i = 1; i < settings.size(); ++i) {
    int dir = size(settings[i]) > size(settings[i - 1]) ? 1 : -1;
    if (last != 0 && dir != last) ++turns;
    last = dir;
  }
  return turns;
}

// The setting follows the link: on a slow one the pictures drop to a quality that fits and stay
// there; on a fast one they climb back to the configured quality and stay. The screen (640 wide)
// is narrower than the smallest width, so only the quality moves.
TEST(PacedSender, QualityStepsDownOnASlowLinkAndBackUpOnAFastOne) {
  constexpr int W = 640, H = 360;
  Bench b(SenderKind::WholeFrame, {}, W, H);
  std::vector<screen::RGBAImage> photos;
  for (int i = 0; i < 5; ++i) photos.push_back(Photo(W, H, i));
  b.before_tick = [&](int tick) { b.capturer().SetDesktop(photos[size_t(tick) % photos.size()]); };
  const PictureSetting ceiling{85, W};

  b.rate = 50e6;
  b.Run(2s);
  EXPECT_EQ(b.FrameSettingsSince(T0), std::vector<PictureSetting>{ceiling}) << "a fast link";
  const size_t full = b.sent.back().payload.size();

  // A link on which a full picture takes about 300 ms: the policy's 120 ms needs about 40 %.
  b.rate = double(full) / 0.3;
  const Clock::time_point slow = b.now();
  b.Run(20s);
  auto down = b.FrameSettingsSince(slow);
  ASSERT_GE(down.size(), 2u);
  EXPECT_LT(down[1].quality, 85);
  EXPECT_LE(Turns(down), 1) << ::testing::PrintToString(down);
  EXPECT_EQ(b.FrameSettingsSince(slow + 12s).size(), 1u) << ::testing::PrintToString(down);
  EXPECT_LT(double(b.sent.back().payload.size()) / b.rate, 0.150) << "a settled picture fits";

  b.rate = 50e6;
  const Clock::time_point fast = b.now();
  b.Run(16s);
  auto up = b.FrameSettingsSince(fast);
  ASSERT_FALSE(up.empty());
  EXPECT_EQ(up.back(), ceiling) << ::testing::PrintToString(up);
  EXPECT_EQ(Turns(up), 0) << "only up: " << ::testing::PrintToString(up);
  EXPECT_EQ(b.FrameSettingsSince(fast + 12s), std::vector<PictureSetting>{ceiling});
  // The changes were logged, at most one line a second.
  EXPECT_FALSE(b.log.empty());
  EXPECT_LE(b.log.size(), down.size() + up.size());
}

// The link is timed by when the channel reported the drain, not by when the sender's thread
// handled the report: a host that is slow to get to it does not read as a slow link.
TEST(PacedSender, ADrainHandledLateDoesNotReadAsASlowLink) {
  constexpr int W = 640, H = 360;
  for (auto late : {0ms, 150ms, 400ms}) {
    SCOPED_TRACE(::testing::Message() << "reports handled " << late.count() << " ms late");
    Bench b(SenderKind::WholeFrame, {}, W, H);
    b.before_tick = [&](int tick) { b.capturer().SetDesktop(Photo(W, H, tick)); };
    b.Run(1ms);
    ASSERT_EQ(b.sent.size(), 1u);
    // A full picture takes 60 ms on the link: well within the target.
    b.rate = double(b.sent[0].payload.size()) / 0.060;
    b.report_late = late;
    b.Run(5s);
    EXPECT_GE(b.sent.size(), 5u);
    EXPECT_EQ(b.FrameSettingsSince(T0), (std::vector<PictureSetting>{{85, W}}));
    EXPECT_TRUE(b.log.empty()) << b.log.front();
  }
}

// When the lowest quality is not enough, the width goes down (1600 → 1280 here), and back up
// with the quality when the link allows.
TEST(PacedSender, WidthStepsDownWhenTheLowestQualityIsNotEnough) {
  constexpr int W = 1600, H = 900;
  Bench b(SenderKind::WholeFrame, {}, W, H);
  std::vector<screen::RGBAImage> photos;
  for (int i = 0; i < 3; ++i) photos.push_back(Photo(W, H, i));
  b.before_tick = [&](int tick) { b.capturer().SetDesktop(photos[size_t(tick) % photos.size()]); };
  b.rate = 50e6;
  b.Run(50ms);
  ASSERT_EQ(b.sent.size(), 1u);
  b.rate = double(b.sent.back().payload.size()) / 0.5;
  const Clock::time_point slow = b.now();
  b.Run(5s);
  auto down = b.FrameSettingsSince(slow);
  ASSERT_FALSE(down.empty());
  EXPECT_EQ(down.back(), (PictureSetting{40, 1280})) << ::testing::PrintToString(down);
  EXPECT_EQ(screen::ReadJPEGHeader(b.sent.back().payload)->height, 720) << "aspect kept";
  b.rate = 50e6;
  const Clock::time_point fast = b.now();
  b.Run(4s);
  EXPECT_EQ(b.FrameSettingsSince(fast + 3s), (std::vector<PictureSetting>{{85, 1600}}))
      << ::testing::PrintToString(b.FrameSettingsSince(fast));
}

// Tiles use the same quality choice at the configured width.
TEST(PacedSender, TileQualityFollowsTheLinkAtTheConfiguredWidth) {
  constexpr int W = 640, H = 360;
  Bench b(SenderKind::Tiles, {}, W, H);
  std::vector<screen::RGBAImage> photos;
  for (int i = 0; i < 5; ++i) photos.push_back(Photo(W, H, i));
  b.before_tick = [&](int tick) { b.capturer().SetDesktop(photos[size_t(tick) % photos.size()]); };
  auto qualities = [&](Clock::time_point from) {
    std::vector<int> out;
    for (const Sent& s : b.sent) {
      if (s.at < from) continue;
      auto parsed = tiles::ParseTiles(s.payload);
      EXPECT_EQ(parsed.W, W);
      int q = *screen::EstimateJPEGQuality(parsed.tiles.begin()->second);
      if (out.empty() || out.back() != q) out.push_back(q);
    }
    return out;
  };
  b.rate = 50e6;
  b.Run(2s);
  EXPECT_EQ(qualities(T0), std::vector<int>{90});
  b.rate = double(b.sent.back().payload.size()) / 0.3;
  const Clock::time_point slow = b.now();
  b.Run(20s);
  auto down = qualities(slow);
  ASSERT_GE(down.size(), 2u);
  EXPECT_LT(down.back(), 90);
  EXPECT_EQ(qualities(slow + 12s).size(), 1u) << ::testing::PrintToString(down);
  b.rate = 50e6;
  const Clock::time_point fast = b.now();
  b.Run(8s);
  EXPECT_EQ(qualities(fast + 4s), std::vector<int>{90})
      << ::testing::PrintToString(qualities(fast));
}

// An unchanged screen goes out once every 2 s, with the bytes made the first time; a kick sends
// it at once; every tick still looks at the screen.
TEST(PacedSender, AnUnchangedScreenGoesOutOnceEveryTwoSecondsAndAtAKick) {
  Bench b(SenderKind::WholeFrame, {}, 320, 180);
  b.capturer().SetDesktop(tiles::Blocks(320, 180));
  b.Run(10s + 50ms);
  ASSERT_EQ(b.sent.size(), 6u);
  for (size_t i = 0; i < b.sent.size(); ++i) {
    EXPECT_EQ(b.sent[i].at - T0, i * 2s);
    EXPECT_TRUE(b.sent[i].payload == b.sent[0].payload);
  }
  EXPECT_EQ(b.capturer().captures(), b.ticks);

  b.Run(500ms);
  b.Kick();
  ASSERT_EQ(b.sent.size(), 7u);
  EXPECT_EQ(b.sent.back().at, b.now()) << "a kick sends the unchanged screen at once";

  // A change goes out at the next tick, whenever it comes.
  b.Run(20ms);
  b.capturer().SetDesktop(tiles::Blocks(320, 180, 1));
  b.Run(100ms);
  ASSERT_EQ(b.sent.size(), 8u);
  EXPECT_FALSE(b.sent.back().payload == b.sent[0].payload);
}

// A kick (the viewer pressed a button, "md") while a picture is in flight is answered the moment
// that picture has drained, not at the next tick; with nothing in flight, at once.
TEST(PacedSender, AKickSendsAtOnceOrAtTheDrain) {
  Bench b(SenderKind::WholeFrame, {}, 640, 360);
  b.capturer().SetDesktop(Photo(640, 360, 0));
  b.rate = 1e9;
  b.Run(30ms);
  ASSERT_EQ(b.sent.size(), 1u);
  b.capturer().SetDesktop(Photo(640, 360, 1));
  b.Kick();
  ASSERT_EQ(b.sent.size(), 2u) << "nothing in flight: at once";
  EXPECT_EQ(b.sent.back().at, b.now());

  b.Run(40ms);                                        // a tick at 100 ms lies ahead
  b.rate = double(b.sent[0].payload.size()) / 0.025;  // a picture takes about 25 ms
  b.capturer().SetDesktop(Photo(640, 360, 2));
  b.Kick();
  ASSERT_EQ(b.sent.size(), 3u);
  const Clock::time_point kicked = b.now();
  b.capturer().SetDesktop(Photo(640, 360, 3));
  b.Kick();  // in flight: waits for the drain
  EXPECT_EQ(b.sent.size(), 3u);
  b.Run(29ms);
  ASSERT_EQ(b.sent.size(), 4u);
  EXPECT_GT(b.sent.back().at, kicked);
  EXPECT_LT(b.sent.back().at - kicked, 29ms);
  EXPECT_NE((b.sent.back().at - T0) % kTick, Clock::duration(0)) << "sent at the drain";
}

// The colour of a whole frame's pixel at (x, y) of the screen it was made from.
std::array<int, 3> ColourAt(const std::string& jpeg, double x, double y) {
  auto img = screen::DecodeJPEG(jpeg);
  EXPECT_TRUE(img);
  if (!img) return {};
  const uint8_t* p = img->PixAt(int(x * img->Width()), int(y * img->Height()));
  return {p[0], p[1], p[2]};
}

// A click's answer waits for the repaint under the pointer when a picture takes longer on the link
// than that wait: a capture that still shows the old pixels there is not sent, the first that
// shows the new ones goes out at once, and when nothing repaints there the capture goes out at the
// bound, so the click is always answered. On a link that carries a picture within a poll it does
// not wait at all.
TEST(PacedSender, AClickWaitsBrieflyForTheRepaintUnderThePointer) {
  constexpr int W = 640, H = 360;
  const PacedSender::Point centre{0.5, 0.5};
  const screen::Rect under{300, 160, 340, 200}, corner{0, 0, 40, 40};
  Bench b(SenderKind::WholeFrame, {}, W, H);
  b.due_ticks = true;
  screen::RGBAImage screen = Photo(W, H, 0);
  b.capturer().SetDesktop(screen.Clone());
  b.rate = double(screen::EncodeJPEG(screen, 85)->size()) / 0.1;  // a picture takes 100 ms
  b.Run(1s);
  ASSERT_EQ(b.sent.size(), 1u) << "the screen is unchanged";

  // The application repaints 10 ms after the click.
  Clock::time_point kicked = b.now();
  b.Kick(centre);
  b.Run(10ms);
  EXPECT_EQ(b.sent.size(), 1u) << "held: nothing changed under the pointer yet";
  tiles::Fill(screen, under, 255, 255, 255);
  b.capturer().SetDesktop(screen.Clone());
  b.Run(10ms);
  ASSERT_EQ(b.sent.size(), 2u);
  EXPECT_EQ(b.sent[1].at - kicked, 2 * PicturePacing::kRepaintPoll) << "the first poll after it";
  EXPECT_EQ(ColourAt(b.sent[1].payload, 0.5, 0.5), (std::array<int, 3>{255, 255, 255}));

  // A change elsewhere does not end the wait; nothing under the pointer: sent at the bound.
  b.Run(500ms);
  tiles::Fill(screen, corner, 0, 0, 0);
  b.capturer().SetDesktop(screen.Clone());
  kicked = b.now();
  b.Kick(centre);
  b.Kick(centre);  // the release of the button: still the first kick's bound
  b.Run(100ms);
  ASSERT_EQ(b.sent.size(), 3u);
  EXPECT_EQ(b.sent[2].at - kicked, PicturePacing::kRepaintWait);
  EXPECT_EQ(ColourAt(b.sent[2].payload, 0.02, 0.04), (std::array<int, 3>{0, 0, 0}));

  // An unchanged screen: the kick is answered with it at the bound too.
  b.Run(500ms);
  kicked = b.now();
  b.Kick(centre);
  b.Run(100ms);
  ASSERT_EQ(b.sent.size(), 4u);
  EXPECT_EQ(b.sent[3].at - kicked, PicturePacing::kRepaintWait);

  // A kick without a pointer (a key) does not wait.
  b.Run(500ms);
  b.Kick();
  ASSERT_EQ(b.sent.size(), 5u);
  EXPECT_EQ(b.sent[4].at, b.now());

  // A fast link (nothing measured: the optimistic estimate), which carries a picture within a
  // poll: a missed repaint costs nothing, so the click is answered at once.
  Bench fast(SenderKind::WholeFrame, {}, W, H);
  fast.due_ticks = true;
  fast.capturer().SetDesktop(Photo(W, H, 0));
  fast.Run(500ms);
  ASSERT_EQ(fast.sent.size(), 1u);
  ASSERT_LT(std::chrono::duration<double>(double(fast.sent[0].payload.size()) /
                                          LinkEstimate::kOptimisticBytesPerSecond),
            PicturePacing::kRepaintPoll);
  fast.Kick(centre);
  ASSERT_EQ(fast.sent.size(), 2u);
  EXPECT_EQ(fast.sent[1].at, fast.now());
}

// A stream stopped while its capture is under way (the video track taking over) queues nothing
// more: neither that capture's picture nor any later one.
TEST(PacedSender, AStopDuringACaptureQueuesNothingMore) {
  for (SenderKind kind : {SenderKind::WholeFrame, SenderKind::Tiles}) {
    SCOPED_TRACE(kind == SenderKind::WholeFrame ? "whole frames" : "tiles");
    constexpr int W = 320, H = 180;
    Bench b(kind, {}, W, H);
    b.capturer().SetDesktop(tiles::Blocks(W, H));
    b.Run(110ms);  // the first picture, at the first tick
    ASSERT_EQ(b.sent.size(), 1u);

    b.capturer().SetDesktop(tiles::Blocks(W, H, 1));
    b.capturer().OnCapture([&] { b.sender().Stop(); });
    b.Run(100ms);
    EXPECT_GE(b.capturer().captures(), 2);
    b.capturer().OnCapture(nullptr);
    b.capturer().SetDesktop(tiles::Blocks(W, H, 2));
    b.Kick();
    b.Run(3s);
    EXPECT_EQ(b.sent.size(), 1u);
  }
}

// The tile memory holds what was sent: tiles changed during skipped ticks go out together in the
// next payload, each in its newest state.
TEST(PacedSender, TilePayloadsAfterSkippedTicksCarryEveryChangedTile) {
  constexpr int W = 320, H = 180;  // 8 × 4 tiles of 40 × 45
  Bench b(SenderKind::Tiles, {}, W, H);
  screen::RGBAImage screen = tiles::Blocks(W, H);
  b.capturer().SetDesktop(screen.Clone());
  b.rate = 1e9;
  b.Run(110ms);  // the first payload, every tile, at the first tick
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(tiles::ParseTiles(b.sent[0].payload).N, 32);

  // A slow link: a payload now stays in flight over several ticks.
  b.rate = 2000;
  tiles::Fill(screen, {0, 0, 10, 10}, 255, 255, 255);  // tile 0
  b.capturer().SetDesktop(screen.Clone());
  b.Run(100ms);
  ASSERT_EQ(b.sent.size(), 2u);
  ASSERT_GT(b.channel().BufferedAmount(), 0u);
  const std::map<std::string, screen::Rect> changes[] = {
      {{"tile 3", {125, 10, 135, 20}}},
      {{"tile 17", {45, 95, 55, 100}}, {"tile 3 again", {122, 30, 130, 40}}},
      {{"tile 31", {300, 170, 320, 180}}},
  };
  for (const auto& tick : changes) {
    for (const auto& [what, r] : tick) tiles::Fill(screen, r, 0, 0, 255);
    b.capturer().SetDesktop(screen.Clone());
    b.Run(100ms);
  }
  EXPECT_EQ(b.sent.size(), 2u) << "nothing while the payload is in flight";
  b.rate = 1e9;
  b.Run(100ms);
  ASSERT_EQ(b.sent.size(), 3u);
  auto p = tiles::ParseTiles(b.sent[2].payload);
  EXPECT_EQ(p.order, (std::vector<uint16_t>{3, 17, 31}));
  for (uint16_t index : p.order) {
    screen::Rect t = p2p::TileGrid{W, H, 8, 4}.Tile(index % 8, index / 8);
    EXPECT_EQ(p.tiles[index], *screen::EncodeJPEG(screen.SubImage(t), 90)) << index;
  }
}

// While capture fails after a good picture, that picture stands in for the screen under the rule
// of an unchanged one; the failures are logged at every tick.
TEST(PacedSender, WhileCaptureFailsTheLastGoodPictureFollowsTheUnchangedRule) {
  base::LogCapture log;
  Bench b(SenderKind::WholeFrame, {}, 320, 180);
  b.capturer().SetDesktop(tiles::Blocks(320, 180));
  b.Run(50ms);
  ASSERT_EQ(b.sent.size(), 1u);
  b.capturer().FailCaptures(base::Error("display gone"));
  b.Run(5s);
  EXPECT_EQ(log.Count("screen capture error: display gone"), 50u);
  ASSERT_EQ(b.sent.size(), 3u) << "at 2 s and 4 s";
  b.Kick();
  ASSERT_EQ(b.sent.size(), 4u);
  for (const Sent& s : b.sent) EXPECT_TRUE(s.payload == b.sent[0].payload);
}

// A closed channel ends the sender; one that is not open yet (or closing) skips the picture.
TEST(PacedSender, AClosedChannelEndsItAndAClosingOneSkips) {
  Bench b(SenderKind::WholeFrame, {}, 320, 180);
  b.capturer().SetDesktop(tiles::Blocks(320, 180));
  b.channel().SetState(p2p::ReadyState::Closing);
  b.Run(300ms);
  EXPECT_TRUE(b.sent.empty());
  EXPECT_EQ(b.capturer().captures(), 0);
  b.channel().SetState(p2p::ReadyState::Open);
  b.Run(100ms);
  EXPECT_EQ(b.sent.size(), 1u);
  b.channel().SetState(p2p::ReadyState::Closed);
  PacedSender& sender = b.sender();
  EXPECT_FALSE(sender.Tick());
  EXPECT_FALSE(sender.Kick());
  EXPECT_FALSE(sender.Drained());
}

}  // namespace
}  // namespace host
