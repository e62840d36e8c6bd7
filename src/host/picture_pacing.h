// When one viewer's picture stream sends, and at which quality and width: never more than one
// picture in flight on the control channel, pictures sized so that one takes about kTarget on the
// link, and an unchanged screen not sent again at every tick.
//
// The policy knows nothing of threads, captures or WebRTC. Its owner (the viewer's picture stream)
// feeds it events with their time and does what it answers:
//   - Tick(now) at every tick of the frame interval, Kick(now) at every kick (an input event other
//     than a pointer move), Drained(now) when the channel reports that its queued amount fell to
//     its low mark after a picture. Each answers whether to capture and send a picture now, and
//     why. A tick while a picture is in flight is skipped (a later tick sends the newest screen);
//     a kick while one is in flight waits for the drain, and then for the moment its picture,
//     made in the time the last picture took to capture and encode, is ready as the link is
//     predicted free: at once (answered by the drain) or at TickDue (answered by that Tick, as a
//     kick).
//     The drain comes early: the transport keeps a send buffer of its own that the channel's
//     queued amount does not count (p2p/rtc_tuning.h), and the link's own queue holds what it
//     sent. So the picture's time on the link is predicted (its bytes at the estimated rate, from
//     when it was queued or the one before it left). A kick that comes after the drain but before
//     that end waits for it as above: made at once, its picture would reach the viewer no sooner,
//     show an older screen, and hold up what is sent meanwhile. A tick is skipped until the link
//     has had the picture for kLinkShare of the time since its start there, less the time to
//     make the next: the link then runs idle for the rest, and a ping echo sent meanwhile does
//     not queue behind the next picture. The drain of a picture queued while the link was still
//     predicted busy is timed from when it was predicted free.
//   - TickDue(): when a kick's picture waits for its time, that time; when a tick was skipped,
//     the time at which the owner should tick again rather than wait for the next one of the
//     interval. So pictures that take longer than the interval on the link (with their capture)
//     follow each other at the link's pace instead of every second tick.
//   - Setting(): the quality and maximum width to capture and encode with.
//   - Whole frames only: a capture identical, pixel for pixel, to the last picture queued is sent
//     only when SendUnchanged(now, why) says so: at most every kUnchangedEvery, and always after a
//     kick. (Tiles need no such rule: unchanged tiles are not sent at all.)
//   - HoldKick(now), when the capture answering a kick (with nothing in flight) shows the screen
//     under the pointer of the click unchanged: the application may not have repainted yet, and a
//     picture without its answer would make the one with it wait a whole picture's time on the
//     link. True: do not send it; the kick is answered again at TickDue, a kRepaintPoll later.
//     From the first kick since the last picture it holds for at most kRepaintWait, and never
//     longer than a picture is predicted to take on the link (what missing the repaint would
//     cost): on a link that carries one within kRepaintPoll it does not hold at all. False: send
//     the capture as it is, so a kick is always answered.
//   - Queued(now, picture_bytes, backlog_bytes) once a picture has been handed to the channel,
//     with the channel's queued amount right after (the part of it the transport did not take at
//     once). From then on the picture is in flight until Drained; the stream must report the drain
//     even when the queued amount was already at the low mark (at once, then).
// A picture whose sending failed, and a capture that produced nothing to send, are simply not
// reported: nothing is in flight then.
//
// Sizing: the time a picture spends on the link is predicted from the link estimate
// (link_estimate.h) and the size of recent pictures: the largest, forgotten with a half-life of
// kSizeHalfLife, since what must fit is a whole screen's worth (a tile stream's occasional
// full-screen payload, not its many small ones). Above kDownAbove the setting drops at once to the
// best step predicted to fit kTarget; it rises to the best step predicted to fit kUpBelow once that
// has held for the rise wait. A rise lands at most at kUpBelow, well below kDownAbove; a drop lands
// on the best step under kTarget, so the step above it needs a link a quarter faster than the one
// that caused the drop: neither change invites the opposite one unless the link or the screen
// changes. Pictures the transport swallowed without any wait, or whose backlog it could hold and
// drained within kFreeDrain, carry no measurement; a run of such sizeable pictures (kProbeMinBytes,
// or half the expected whole picture when that is less: a small screen's frames) lasting the rise
// wait lifts the setting one step to try, and makes the estimate start again from its optimistic
// guess (a fast link gives no samples that would correct one learnt on a stall). A drop within
// kRiseFailWindow of any rise doubles the rise wait (up to kMaxRiseWait), so a link that swings, or
// a tile stream for which every change of quality costs a full-screen payload, settles instead of
// flickering; a rise that holds for that window brings the wait back to kRiseWait.
//
// Every change of setting writes a log line, at most one per kLogEvery: changes in between are
// reported by the next line, which names the setting then in force.
//
// Not synchronised: one thread (the stream's) calls it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/link_estimate.h"
#include "host/pacing_ladder.h"

namespace host {

class PicturePacing {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = Clock::duration;

  // The link time one picture should take. At 10 frames per second a tick comes every 100 ms; a
  // picture of about that length lets the first tick after its drain send the next, so the link
  // carries pictures at close to its full rate while anything queued behind one (a ping echo)
  // waits no longer than one picture.
  static constexpr Duration kTarget = std::chrono::milliseconds(120);
  // The share of the link that the ticks' pictures take when they follow each other at its pace.
  // The estimate errs by a tenth or two either way; at the full estimated rate a high one would
  // keep the link's queue from ever emptying, and everything behind the pictures (a ping echo, a
  // kick's picture) would wait in it.
  static constexpr double kLinkShare = 0.8;
  static constexpr Duration kDownAbove = std::chrono::milliseconds(150);
  static constexpr Duration kUpBelow = std::chrono::milliseconds(96);
  static constexpr Duration kRiseWait = std::chrono::seconds(2);
  static constexpr Duration kMaxRiseWait = std::chrono::seconds(32);
  static constexpr Duration kRiseFailWindow = std::chrono::seconds(10);
  static constexpr Duration kSizeHalfLife = std::chrono::seconds(10);
  static constexpr Duration kUnchangedEvery = std::chrono::seconds(2);
  static constexpr Duration kLogEvery = std::chrono::seconds(1);
  // Unmeasured pictures smaller than this say nothing about the link (tiles of a blinking cursor),
  // unless they are a good part of a whole screen's picture (a small screen's frames).
  static constexpr int64_t kProbeMinBytes = LinkEstimate::kMinSampleBytes;
  // An unmeasured picture whose drain took longer than this waited for the link after all: it
  // does not count as taken at once.
  static constexpr Duration kFreeDrain = std::chrono::milliseconds(12);
  // How long, and how often, a kick's answer looks again for the repaint under the pointer.
  static constexpr Duration kRepaintWait = std::chrono::milliseconds(60);
  static constexpr Duration kRepaintPoll = std::chrono::milliseconds(6);

  enum class Reason {
    kTick,  // the frame interval
    kKick,  // input asked for quick feedback
  };

  struct Config {
    int quality = 85;         // the configured quality (completed): the ceiling
    int max_width = 1920;     // the configured maximum width (completed): the ceiling
    int screen_width = 0;     // the captured screen's width; 0: unknown
    bool scale_width = true;  // false: only the quality adapts (see PacingLadder)
    // The channel's low mark: the queued amount at which it reports a drain.
    int64_t low_mark_bytes = 0;
    // The transport's own send buffer, which takes what the channel queued without the link
    // carrying it (p2p::DataChannel::TransportBufferBytes).
    int64_t transport_buffer_bytes = 0;
    // Where the log lines go; empty: the program log.
    std::function<void(const std::string&)> log;
  };

  explicit PicturePacing(Config cfg);

  std::optional<Reason> Tick(Clock::time_point now);
  std::optional<Reason> Kick(Clock::time_point now);
  std::optional<Reason> Drained(Clock::time_point now);
  bool SendUnchanged(Clock::time_point now, Reason why) const;
  bool HoldKick(Clock::time_point now);
  std::optional<Clock::time_point> TickDue() const;
  void Queued(Clock::time_point now, int64_t picture_bytes, int64_t backlog_bytes);

  PictureSetting Setting() const { return ladder_[level_]; }
  bool InFlight() const { return in_flight_; }
  // When the last picture is predicted to have left the link; nothing before the first drain.
  std::optional<Clock::time_point> LinkFreeAt() const { return link_free_at_; }
  const LinkEstimate& Estimate() const { return estimate_; }

 private:
  Duration Predicted(size_t level) const;
  bool Sizeable(int64_t picture_bytes) const;
  void Adapt(Clock::time_point now);
  void Probe(Clock::time_point now);
  void Change(Clock::time_point now, size_t level);
  void ForgetOldRise(Clock::time_point now);
  void FlushLog(Clock::time_point now);

  Config cfg_;
  PacingLadder ladder_;
  LinkEstimate estimate_;
  size_t level_ = 0;

  bool in_flight_ = false;
  Clock::time_point queued_at_;
  int64_t picture_bytes_ = 0;
  int64_t backlog_bytes_ = 0;
  bool kick_waiting_ = false;
  std::optional<Clock::time_point> kicked_at_;  // the first kick since the last picture queued
  Clock::time_point kick_due_;  // after the drain: when the waiting kick is answered
  std::optional<Clock::time_point> answered_at_;  // the last answer to make a picture
  Duration making_{};          // from that answer to the picture's queueing, for the last picture
  bool tick_skipped_ = false;  // since the last picture
  std::optional<Clock::time_point> last_queued_at_;
  std::optional<Clock::time_point> link_free_at_;  // predicted end of the last picture on the link
  std::optional<Clock::time_point> tick_at_;       // no tick's picture is made before

  double size_ = 0;  // the fading peak of picture bytes, at step 0; 0 before the first picture
  Clock::time_point size_at_;
  std::optional<Clock::time_point> up_since_;    // a better step has fitted since
  std::optional<Clock::time_point> free_since_;  // unmeasured sizeable pictures since
  Duration rise_wait_ = kRiseWait;
  std::optional<Clock::time_point> risen_at_;

  PictureSetting logged_;  // the setting the last log line named (at first: the ceiling)
  std::optional<Clock::time_point> logged_at_;
};

}  // namespace host
