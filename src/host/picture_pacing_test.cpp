#include "host/picture_pacing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace host {

void PrintTo(const PictureSetting& s, std::ostream* os) {
  *os << s.quality << "@" << s.width;
}

namespace {

using namespace std::chrono_literals;
using Clock = PicturePacing::Clock;
using Reason = PicturePacing::Reason;

const Clock::time_point T0 = Clock::time_point() + 1000s;

PicturePacing::Config Cfg(std::vector<std::string>* log = nullptr) {
  PicturePacing::Config cfg;
  cfg.quality = 85;
  cfg.max_width = 1920;
  cfg.log = [log](const std::string& line) {
    if (log) log->push_back(line);
  };
  return cfg;
}

// The picture stream's side, on a fake clock: ticks every 100 ms, a screen whose picture at the
// configured setting has `full_bytes`, and a fake channel that drains into a link of `rate` bytes
// per second with no buffer of its own (what is queued is the backlog), reporting each drain 2 ms
// late as a posted event would be.
class Stream {
 public:
  explicit Stream(PicturePacing& pacing, double full_bytes = 600'000)
      : p_(pacing), full_(full_bytes) {}

  // Pictures at a setting other than the configured one are this power of the size the ladder
  // expects: 1 follows the model, below 1 the lower steps save less than it promises.
  double model_exponent = 1.0;
  // False: every capture equals the last picture sent.
  bool screen_changes = true;
  // Each picture's link time is off by up to this fraction either way (cross traffic, a busy
  // host), drawn from a fixed seed.
  double jitter = 0;
  // A tile stream: small payloads (a moving element), a full-screen one every `full_every` (a
  // window switch) and whenever the setting changed (every tile is encoded anew then).
  bool tiles = false;
  Clock::duration full_every = 5s;

  struct Sent {
    Clock::time_point at;
    PictureSetting setting;
    Reason why;
  };
  std::vector<Sent> sent;

  void Run(Clock::duration d, double rate) {
    const Clock::time_point end = now_ + d;
    while (true) {
      Clock::time_point next = drain_at_ ? std::min(*drain_at_, tick_) : tick_;
      if (next > end) break;
      now_ = next;
      if (drain_at_ && *drain_at_ == now_) {
        drain_at_.reset();
        if (auto why = p_.Drained(now_)) Capture(*why, rate);
      } else {
        tick_ += 100ms;
        if (auto why = p_.Tick(now_)) Capture(*why, rate);
      }
    }
    now_ = end;
  }

  void Kick(double rate) {
    if (auto why = p_.Kick(now_)) Capture(*why, rate);
  }

  Clock::time_point now() const { return now_; }
  // Settings sent from `from` on, without repeats.
  std::vector<PictureSetting> SettingsSince(Clock::time_point from) const {
    std::vector<PictureSetting> out;
    for (const Sent& s : sent) {
      if (s.at >= from && (out.empty() || !(out.back() == s.setting))) out.push_back(s.setting);
    }
    return out;
  }

 private:
  void Capture(Reason why, double rate) {
    if (!screen_changes && !sent.empty() && !p_.SendUnchanged(now_, why)) return;
    PictureSetting s = p_.Setting();
    double model =
        JPEGSizeFactor(s.quality) / JPEGSizeFactor(85) * (s.width / 1920.0) * (s.width / 1920.0);
    double full = full_ * std::pow(model, model_exponent);
    bool whole =
        !tiles || sent.empty() || !(sent.back().setting == s) || now_ - last_full_ >= full_every;
    if (whole) last_full_ = now_;
    auto bytes = int64_t(whole ? full : full / 10);
    p_.Queued(now_, bytes, bytes);
    ASSERT_FALSE(drain_at_) << "a picture was sent while another was in flight";
    double seconds = double(bytes) / rate * (1 + jitter * noise_(rng_));
    drain_at_ =
        now_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)) +
        2ms;
    sent.push_back({now_, s, why});
  }

  PicturePacing& p_;
  double full_;
  Clock::time_point now_ = T0;
  Clock::time_point tick_ = T0;
  std::optional<Clock::time_point> drain_at_;
  Clock::time_point last_full_;
  std::mt19937 rng_{7};
  std::uniform_real_distribution<double> noise_{-1, 1};
};

constexpr double kMbit = 1e6 / 8;  // bytes per second
constexpr double kFast = 100e6;    // loopback-like

TEST(PicturePacing, OnePictureInFlight) {
  PicturePacing p(Cfg());
  EXPECT_EQ(p.Tick(T0), Reason::kTick);
  p.Queued(T0, 200'000, 150'000);
  EXPECT_TRUE(p.InFlight());
  EXPECT_EQ(p.Tick(T0 + 100ms), std::nullopt);
  EXPECT_EQ(p.Tick(T0 + 200ms), std::nullopt);
  // Its drain sends nothing by itself: a later tick sends the newest screen.
  EXPECT_EQ(p.Drained(T0 + 250ms), std::nullopt);
  EXPECT_FALSE(p.InFlight());
  EXPECT_EQ(p.Tick(T0 + 500ms), Reason::kTick);

  // A drain report with nothing in flight (other traffic reached the low mark) changes nothing.
  EXPECT_EQ(p.Drained(T0 + 510ms), std::nullopt);
  EXPECT_EQ(p.Tick(T0 + 600ms), Reason::kTick);
}

// The drain comes before the picture has left the link (the transport's own buffer, the link's
// queue). A tick waits until the link has had the picture for kLinkShare of the time since it
// started on it, so the link runs idle for the rest between the ticks' pictures; a kick waits only
// until the link is predicted free.
TEST(PicturePacing, TicksLeaveTheLinkAShareIdleAndKicksWaitOnlyForItToFree) {
  using Ms = std::chrono::duration<double, std::milli>;
  constexpr double kShare = PicturePacing::kLinkShare;
  PicturePacing p(Cfg());
  p.Queued(T0, 200'000, 150'000);
  // 150 KB in 250 ms: 600 KB/s, so the 200 KB picture takes about 333 ms on the link.
  EXPECT_EQ(p.Drained(T0 + 250ms), std::nullopt);
  EXPECT_EQ(p.TickDue(), std::nullopt) << "no tick was skipped";
  EXPECT_EQ(p.Tick(T0 + 300ms), std::nullopt);
  // The skipped tick is due as soon as the link has had its share, not at the next of the
  // interval.
  ASSERT_TRUE(p.TickDue());
  EXPECT_NEAR(Ms(*p.TickDue() - T0).count(), 333.3 / kShare, 0.1);
  // A kick meanwhile is answered as the link is predicted free.
  EXPECT_EQ(p.Kick(T0 + 310ms), std::nullopt);
  ASSERT_TRUE(p.TickDue());
  EXPECT_NEAR(Ms(*p.TickDue() - T0).count(), 333.3, 0.1);
  EXPECT_EQ(p.Tick(T0 + 333ms), std::nullopt) << "not yet";
  EXPECT_EQ(p.Tick(T0 + 334ms), Reason::kKick);
  p.Queued(T0 + 334ms, 20'000, 0);  // a small picture the transport took at once
  EXPECT_EQ(p.Drained(T0 + 335ms), std::nullopt);
  // Its own 33 ms (too small to be measured: the estimate stays 600 KB/s) count from the end of
  // the first on the link.
  EXPECT_NEAR(Ms(*p.LinkFreeAt() - T0).count(), 334 + 33.3, 0.1);
  EXPECT_EQ(p.Tick(T0 + 370ms), std::nullopt);
  ASSERT_TRUE(p.TickDue()) << "skipped again";
  EXPECT_NEAR(Ms(*p.TickDue() - T0).count(), 334 + 33.3 / kShare, 0.1);
  EXPECT_EQ(p.Tick(T0 + 380ms), Reason::kTick);
  EXPECT_EQ(p.TickDue(), std::nullopt) << "served";
}

// A kick with nothing in flight sends at once. One that comes while a picture is in flight waits
// for the drain, and then for the moment its picture, made in the time the last one took, is
// ready as the link is predicted free: answered by the drain when that moment has come, else by
// the tick the owner makes at TickDue.
TEST(PicturePacing, KickSendsAtOnceOrIsReadyAsTheLinkFrees) {
  using Ms = std::chrono::duration<double, std::milli>;
  PicturePacing p(Cfg());
  // Nothing in flight, not even a first picture yet: at once.
  EXPECT_EQ(p.Kick(T0), Reason::kKick);
  p.Queued(T0 + 30ms, 200'000, 150'000);  // 30 ms to capture and encode
  // In flight: the kick waits, however many come meanwhile, and is answered once.
  EXPECT_EQ(p.Kick(T0 + 40ms), std::nullopt);
  EXPECT_EQ(p.Kick(T0 + 50ms), std::nullopt);
  EXPECT_EQ(p.Tick(T0 + 100ms), std::nullopt);
  EXPECT_EQ(p.TickDue(), std::nullopt) << "in flight";
  // 150 KB in 150 ms: 1 MB/s, so the link is free at 230 ms; the kick's picture is made from
  // 200 ms on.
  EXPECT_EQ(p.Drained(T0 + 180ms), std::nullopt);
  ASSERT_TRUE(p.TickDue());
  EXPECT_NEAR(Ms(*p.TickDue() - T0).count(), 200, 0.1);
  EXPECT_EQ(p.Tick(T0 + 190ms), std::nullopt) << "not yet";
  EXPECT_EQ(p.Tick(T0 + 200ms), Reason::kKick);
  EXPECT_EQ(p.TickDue(), std::nullopt) << "served";
  p.Queued(T0 + 230ms, 200'000, 200'000);
  // A drain that comes when the link is already free (nothing beyond the channel's queue):
  // answered at once.
  EXPECT_EQ(p.Kick(T0 + 300ms), std::nullopt);
  EXPECT_EQ(p.Drained(T0 + 430ms), Reason::kKick);
  p.Queued(T0 + 460ms, 200'000, 0);  // taken at once
  EXPECT_EQ(p.Drained(T0 + 460ms), std::nullopt);
  // Nothing in flight, but the link still carries it (200 ms from 460 ms): the kick's picture is
  // made to be ready as the link frees, in the 30 ms the last one took.
  EXPECT_EQ(p.Kick(T0 + 461ms), std::nullopt);
  ASSERT_TRUE(p.TickDue());
  EXPECT_NEAR(Ms(*p.TickDue() - T0).count(), 630, 0.1);
  EXPECT_EQ(p.Tick(T0 + 630ms), Reason::kKick);
}

// A kick's picture queued while the link still carries the one before waits for it: its drain is
// timed from when the link was predicted free, so the estimate does not take the wait for a slower
// link.
TEST(PicturePacing, APictureBehindTheLastIsTimedFromWhenTheLinkFreed) {
  using Ms = std::chrono::duration<double, std::milli>;
  PicturePacing p(Cfg());
  EXPECT_EQ(p.Tick(T0 - 40ms), Reason::kTick);
  p.Queued(T0, 500'000, 400'000);  // 40 ms to make
  EXPECT_EQ(p.Kick(T0 + 50ms), std::nullopt);
  // 4 MB/s: the link is free at 125 ms, so the kick's picture is made from 85 ms on: at once.
  EXPECT_EQ(p.Drained(T0 + 100ms), Reason::kKick);
  p.Queued(T0 + 101ms, 500'000, 500'000);  // behind the first one's last 100 KB
  EXPECT_EQ(p.Tick(T0 + 200ms), std::nullopt);
  EXPECT_EQ(p.Drained(T0 + 250ms), std::nullopt);  // 500 KB in the 125 ms after 125 ms
  // Still 4 MB/s, so the link is free again at 250 ms (timed from 101 ms it would have looked
  // like 3.5 MB/s, and the link busy until 268 ms).
  ASSERT_TRUE(p.LinkFreeAt());
  EXPECT_NEAR(Ms(*p.LinkFreeAt() - T0).count(), 250, 1);
  EXPECT_EQ(p.Setting(), (PictureSetting{85, 1920}));
}

TEST(PicturePacing, UnchangedScreenGoesOutOncePerTwoSecondsAndAfterEveryKick) {
  PicturePacing p(Cfg());
  Stream s(p);
  s.screen_changes = false;
  s.Run(9s + 50ms, kFast);
  std::vector<Clock::duration> at;
  for (const auto& x : s.sent) at.push_back(x.at - T0);
  EXPECT_EQ(at, (std::vector<Clock::duration>{0s, 2s, 4s, 6s, 8s}));
  // A kick on the unchanged screen (a click that changed nothing) still sends at once, and the
  // next unchanged picture waits two seconds from it.
  s.Kick(kFast);
  ASSERT_EQ(s.sent.size(), 6u);
  EXPECT_EQ(s.sent.back().at - T0, 9s + 50ms);
  EXPECT_EQ(s.sent.back().why, Reason::kKick);
  s.Run(3s, kFast);
  ASSERT_EQ(s.sent.size(), 7u);
  EXPECT_EQ(s.sent.back().at - T0, 11s + 100ms);
}

TEST(PicturePacing, FastLinkKeepsTheConfiguredSettingAndSaysNothing) {
  std::vector<std::string> log;
  PicturePacing p(Cfg(&log));
  Stream s(p);
  s.Run(20s, kFast);
  EXPECT_EQ(s.SettingsSince(T0), (std::vector<PictureSetting>{{85, 1920}}));
  EXPECT_EQ(s.sent.size(), 201u);  // every tick
  EXPECT_TRUE(log.empty());
}

// Slow links: the setting drops with the first pictures (and is corrected once at most), then
// holds still; back on a fast link it returns to the configured one and holds still again.
TEST(PicturePacing, StepsDownOnSlowLinksAndBackUpWithoutOscillating) {
  struct Case {
    double rate;
    double exponent;  // of the real sizes against the ladder's model
    double jitter;
    bool tiles;       // a tile stream: only the quality adapts
    int max_changes;  // while settling on the slow link
  } cases[] = {
      {20 * kMbit, 1.0, 0, false, 1},
      {8 * kMbit, 1.0, 0, false, 1},
      {4 * kMbit, 1.0, 0, false, 1},
      {2 * kMbit, 1.0, 0, false, 1},
      // Steps that save less than the model promises, and more: a second change corrects it.
      {20 * kMbit, 0.6, 0, false, 2},
      {20 * kMbit, 1.4, 0, false, 2},
      // A link whose pace wavers from picture to picture.
      {20 * kMbit, 1.0, 0.3, false, 2},
      {30 * kMbit, 1.0, 0, true, 1},
      {8 * kMbit, 1.0, 0.3, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate / kMbit << " Mbit/s, sizes^" << c.exponent << " ±"
                                    << c.jitter << (c.tiles ? ", tiles" : ""));
    PicturePacing::Config cfg = Cfg();
    cfg.scale_width = !c.tiles;
    PicturePacing p(cfg);
    Stream s(p);
    s.model_exponent = c.exponent;
    s.jitter = c.jitter;
    s.tiles = c.tiles;
    s.Run(12s, c.rate);
    const PictureSetting settled = p.Setting();
    EXPECT_NE(settled, (PictureSetting{85, 1920}));
    EXPECT_LE(s.SettingsSince(T0).size(), size_t(c.max_changes) + 1);
    const Clock::time_point settled_at = s.now();
    s.Run(60s, c.rate);
    EXPECT_EQ(s.SettingsSince(settled_at), std::vector<PictureSetting>{settled});
    // Its pictures fit the link, unless even the last step cannot.
    PacingLadder ladder(85, 1920, 0, !c.tiles);
    if (!(settled == ladder[ladder.size() - 1])) {
      double relative = JPEGSizeFactor(settled.quality) / JPEGSizeFactor(85) *
                        std::pow(settled.width / 1920.0, 2);
      EXPECT_LE(600'000 * std::pow(relative, c.exponent) / c.rate, 0.150);
    }

    const Clock::time_point fast_from = s.now();
    // A tile stream measures only its full-screen payloads (the rest are too small), so it learns
    // of the faster link more slowly.
    s.Run(c.tiles ? 40s : 6s, kFast);
    EXPECT_EQ(p.Setting(), (PictureSetting{85, 1920}));
    auto fast = s.SettingsSince(fast_from);
    for (size_t i = 1; i < fast.size(); ++i) EXPECT_GE(fast[i].quality, fast[i - 1].quality);
    const Clock::time_point top_from = s.now();
    s.Run(10s, kFast);
    EXPECT_EQ(s.SettingsSince(top_from), (std::vector<PictureSetting>{{85, 1920}}));
  }
}

// Cross traffic that comes and goes every second: the setting drops with the first slow second and
// does not follow each fast one back up.
TEST(PicturePacing, LinkThatSwingsEverySecondDoesNotMakeThePictureFlicker) {
  PicturePacing p(Cfg());
  Stream s(p);
  for (int i = 0; i < 20; ++i) {
    s.Run(1s, 40 * kMbit);
    s.Run(1s, 5 * kMbit);
  }
  EXPECT_LE(s.SettingsSince(T0).size(), 3u);
}

// Pictures the transport swallows whole carry no measurement. A run of them lifts the setting one
// step at a time; a try that is followed by a drop makes the next try wait twice as long.
TEST(PicturePacing, UnmeasuredPicturesProbeUpwardsWithBackoff) {
  PicturePacing p(Cfg());
  Clock::time_point t = T0;
  // One slow measured picture: 600 KB in 2 s.
  p.Queued(t, 600'000, 600'000);
  p.Drained(t += 2s);
  const PictureSetting low = p.Setting();
  ASSERT_EQ(low, (PictureSetting{40, 1280}));

  auto free_picture = [&](int64_t bytes) {
    p.Queued(t, bytes, 0);
    p.Drained(t);
    t += 100ms;
  };
  // Small ones (a cursor's tiles) prove nothing and never lift it.
  for (int i = 0; i < 50; ++i) free_picture(PicturePacing::kProbeMinBytes - 1);
  EXPECT_EQ(p.Setting(), low);
  // Sizeable ones for the probe wait: one step up.
  Clock::time_point run = t;
  while (t - run <= PicturePacing::kRiseWait) free_picture(100'000);
  EXPECT_EQ(p.Setting(), (PictureSetting{40, 1536}));
  // The try fails: a measured slow picture drops it again.
  p.Queued(t, 400'000, 400'000);
  p.Drained(t += 2s);
  EXPECT_EQ(p.Setting(), low);
  // Now the next try needs twice the run.
  run = t;
  while (t - run <= PicturePacing::kRiseWait + 100ms) free_picture(100'000);
  EXPECT_EQ(p.Setting(), low);
  while (t - run <= 2 * PicturePacing::kRiseWait) free_picture(100'000);
  EXPECT_EQ(p.Setting(), (PictureSetting{40, 1536}));
}

// A stall (a host or viewer starved of CPU for a moment) measures a link far slower than the real
// one, which then takes every picture at once and so measures nothing. A run of such pictures
// lasting the rise wait makes the estimate start again, and the ticks go back to the interval.
TEST(PicturePacing, AStallIsForgottenAfterARunOfPicturesTakenAtOnce) {
  PicturePacing p(Cfg());
  Clock::time_point t = T0;
  ASSERT_EQ(p.Tick(t), Reason::kTick);
  p.Queued(t, 600'000, 500'000);
  p.Drained(t += 2s);  // 2 Mbit/s
  ASSERT_EQ(p.Setting(), (PictureSetting{40, 1280}));
  int sent = 0, ticks = 0;
  auto run = [&](Clock::duration d) {
    sent = ticks = 0;
    for (const Clock::time_point end = t + d; t < end; t += 100ms) {
      ++ticks;
      if (!p.Tick(t)) continue;
      ++sent;
      p.Queued(t, 130'000, 0);  // taken at once
      p.Drained(t);
    }
  };
  // At the stalled estimate a 130 KB picture takes about half a second, and the ticks wait for it.
  run(1s);
  EXPECT_LE(sent, 3);
  run(PicturePacing::kRiseWait + 1s);
  EXPECT_FALSE(p.Estimate().Measured());
  run(2s);
  EXPECT_EQ(sent, ticks) << "every tick sends again";
}

// What counts as taken at once: a drain within kFreeDrain, of a picture that is a good part of the
// whole screen's (a small screen's frames are below kProbeMinBytes, and still probe).
TEST(PicturePacing, AProbeNeedsAQuickDrainOfASizeablePicture) {
  struct Case {
    const char* what;
    int64_t full, picture;  // bytes of the first, measured picture and of the later ones
    Clock::duration took;   // of the later ones
    bool rises;
  };
  const Case cases[] = {
      {"a large screen's frames", 600'000, 100'000, 0ms, true},
      {"drained within the limit", 600'000, 100'000, PicturePacing::kFreeDrain, true},
      {"a drain that waited", 600'000, 100'000, PicturePacing::kFreeDrain + 1ms, false},
      {"a small screen's frames", 80'000, 20'000, 2ms, true},
      {"a tenth of a small screen", 80'000, 4'000, 0ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PicturePacing p(Cfg());
    Clock::time_point t = T0;
    // One measured picture on a slow link: the setting drops.
    p.Queued(t, c.full, c.full);
    p.Drained(t += std::chrono::duration_cast<Clock::duration>(c.full / 100e3 * 1s));
    const PictureSetting low = p.Setting();
    ASSERT_NE(low, (PictureSetting{85, 1920}));
    // Then pictures (a backlog too small to measure) for longer than the rise wait.
    for (Clock::time_point from = t; t - from <= 2 * PicturePacing::kRiseWait; t += 100ms) {
      p.Queued(t, c.picture, std::min<int64_t>(c.picture, LinkEstimate::kMinSampleBytes - 1));
      p.Drained(t + c.took);
    }
    EXPECT_EQ(p.Setting() != low, c.rises);
  }
}

// The transport's own buffer takes a backlog it can hold as soon as it empties, whether or not the
// link carried anything meanwhile: such a quick drain is no measurement. A slower one, or a larger
// backlog, is.
TEST(PicturePacing, AQuickDrainOfWhatTheTransportCouldHoldIsNoMeasurement) {
  struct Case {
    int64_t backlog;
    Clock::duration took;
    bool measured;
  } cases[] = {
      {32'000, 5ms, false},
      {64 * 1024, PicturePacing::kFreeDrain, false},
      {32'000, PicturePacing::kFreeDrain + 1ms, true},
      {64 * 1024 + 1, 5ms, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.backlog << " bytes in " << c.took.count() << " ns");
    PicturePacing::Config cfg = Cfg();
    cfg.transport_buffer_bytes = 64 * 1024;
    PicturePacing p(cfg);
    p.Queued(T0, 131'000, c.backlog);
    p.Drained(T0 + c.took);
    EXPECT_EQ(p.Estimate().Measured(), c.measured);
  }
}

TEST(PicturePacing, ChangesAreLoggedAtMostOncePerSecond) {
  std::vector<std::string> log;
  PicturePacing p(Cfg(&log));
  Clock::time_point t = T0;
  // 600 KB in 300 ms (16 Mbit/s): quality 40 at 1536 wide is expected to take ~110 ms.
  p.Queued(t, 600'000, 600'000);
  p.Drained(t += 300ms);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "картинка под канал ≈16.0 Мбит/с: качество 85 → 40, ширина 1920 → 1536");
  // Its next picture shows a slower link: down again at once, but told only a second after the
  // first line, by the next event then.
  p.Queued(t, 215'000, 215'000);
  p.Drained(t += 430ms);
  EXPECT_EQ(p.Setting(), (PictureSetting{40, 1280}));
  EXPECT_EQ(p.Tick(t += 500ms), Reason::kTick);
  EXPECT_EQ(log.size(), 1u);
  p.Tick(t += 69ms);
  EXPECT_EQ(log.size(), 1u);
  p.Tick(t += 1ms);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "картинка под канал ≈7.8 Мбит/с: качество 40 → 40, ширина 1536 → 1280");
  // Nothing more to tell.
  p.Tick(t += 5s);
  EXPECT_EQ(log.size(), 2u);
}

}  // namespace
}  // namespace host
