// The picture work of a paced stream (paced_streams.h) without its threads: what it does at a
// tick, a kick and a drain of the channel. The time comes from a clock it is given, so tests drive
// it on a fake clock over a fake channel.
//
// At each event it asks the pacing policy (picture_pacing.h) whether to make a picture. If so it
// captures display 0 with the policy's setting, hands the whole picture to the channel at once
// (p2p::SendChunkedAtOnce), tells the policy how much of it the channel holds, and watches the
// channel until that has drained to kLowMarkBytes (p2p::DataChannel::WatchBufferedAmountAtMost).
// The watch calls `on_drain` on the channel's thread; the owner then calls Drained on the
// sender's thread. The policy learns the time of the drain as the channel reported it, not when
// the sender's thread got round to it: a host busy encoding (or starved of CPU) would otherwise
// make the link look slower by the time the report waited. A viewer cannot tell a skipped tick from
// a slow one: the bytes of every picture are those a fixed-rate stream would send at the same
// setting.
//
// Whole frames: the capture is compared, pixel for pixel and before it is scaled or encoded, with
// the pixels of the last picture queued. An identical one goes out again only when the policy says
// so (every few seconds, or after a kick), then with the bytes made before when the setting has
// not changed. While capture fails, the last good picture stands in for the capture (under the
// same rule); blank captures before the first picture are counted and warned about as by the
// fixed-rate stream.
// A kick by a mouse button names where the pointer was (across the screen, 0..1). When the capture
// answering it shows the pixels around that point as the last picture queued has them, the
// application under the pointer may not have repainted yet: the capture is not sent while the
// policy holds the kick (PicturePacing::HoldKick), and the screen is captured again at TickDue.
// Tiles: the tile memory (p2p::TileEncoder) is stepped only when a picture is made, so it holds
// what was sent, and the changes made during skipped ticks go out together in the next payload; a
// payload the channel refused is forgotten, and the next one carries every tile.
// Only the quality adapts; the width is the configured one (a new width would resend every tile).
//
// The channel: closed ends the sender for good (the events answer false); connecting or closing
// skips the picture. Every failure is logged with the lines of the fixed-rate streams and the
// sender goes on.
//
// Not synchronised: one thread (the stream's queue) calls Tick, Kick and Drained.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/frame_streams.h"
#include "host/picture_pacing.h"
#include "host/picture_stream.h"
#include "p2p/data_channel.h"
#include "p2p/tile_codec.h"
#include "screen/capturer.h"
#include "screen/image.h"

namespace host {

struct PacedSenderOptions {
  std::function<PicturePacing::Clock::time_point()> now = [] {
    return PicturePacing::Clock::now();
  };
  // The pacing policy's log lines; empty: the program log.
  std::function<void(const std::string&)> log;
  // The events of testing::SetPictureTrace (picture_stream.h); empty: none.
  std::function<void(const std::string&)> trace;
};

class PacedSender {
 public:
  using Clock = PicturePacing::Clock;
  using Reason = PicturePacing::Reason;

  // A picture has drained when the channel holds no more of it: whatever the channel still holds
  // then is other traffic (a ping echo), and the transport's own small send buffer
  // (p2p/rtc_tuning.h) is all that stands between the next picture and the link.
  static constexpr uint64_t kLowMarkBytes = 0;
  using Options = PacedSenderOptions;

  // `cfg` completed (CompleteScreenSenderConfig). `dc` and `capturer` outlive the sender.
  // `on_drain` runs on the channel's thread and must not block; it may outlive the sender.
  PacedSender(SenderKind kind, const ScreenSenderConfig& cfg, p2p::DataChannel& dc,
              screen::Capturer& capturer, std::function<void()> on_drain, Options opt = {});
  PacedSender(const PacedSender&) = delete;
  PacedSender& operator=(const PacedSender&) = delete;

  // False once the channel is closed: nothing is sent any more.
  bool Tick();
  // When to Tick again without waiting for the interval (PicturePacing::TickDue); nothing: at the
  // next tick.
  std::optional<Clock::time_point> TickDue() const {
    return pacing_ ? pacing_->TickDue() : std::nullopt;
  }
  // A point across the screen, 0..1 from the left and the top edge.
  struct Point {
    double x = 0, y = 0;
  };
  // `at`: where the pointer was, for a press or release of a mouse button; nothing: another kick.
  bool Kick(std::optional<Point> at = std::nullopt);
  bool Drained();
  // The next picture is a whole one: every tile, or the frame even if unchanged. Any thread; the
  // events that follow act on it.
  void Restart() { restart_ = true; }
  // Nothing more goes on the channel, not even the picture of a capture under way. Any thread.
  // The stream that replaces this one (the video track) would otherwise wait behind that picture
  // on the link: a first 1080p picture takes ~100 ms to capture and is ~600 KB, most of a second
  // at 8 Mbit/s.
  void Stop() { stopped_ = true; }

  // The policy, made at the first event (nothing before).
  const PicturePacing* pacing() const { return pacing_ ? &*pacing_ : nullptr; }

 private:
  enum class Channel { kOpen, kSkip, kClosed };
  Channel Look() const;
  PicturePacing& Pacing();
  // Makes pictures while the answers say so (a drain already reached answers again).
  void Answer(std::optional<Reason> why);
  // One picture; the answer of a drain reached at once, if any.
  std::optional<Reason> Picture(Reason why);
  std::optional<Reason> WholeFrame(Reason why);
  std::optional<Reason> Tiles();
  bool SameAsReference(const screen::PixelView& px) const;
  // The square of kPointerBox pixels around `at` is as in the reference (pointer_box.h).
  bool SameAroundPointer(const screen::PixelView& px, Point at) const;
  void KeepAsReference(const screen::PixelView& px);
  // The picture was queued: in flight until the channel has drained it.
  std::optional<Reason> Queued(size_t bytes);
  // Watches the channel until it holds at most kLowMarkBytes; false when it does already.
  bool Watch();
  void Trace(const std::string& line) const {
    if (opt_.trace) opt_.trace(line);
  }
  static int64_t Ns(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  }

  const SenderKind kind_;
  const ScreenSenderConfig cfg_;
  p2p::DataChannel& dc_;
  screen::Capturer& capturer_;
  const std::function<void()> on_drain_;
  const Options opt_;
  // When the channel last reported a drain (on its thread; taken by Drained), as a count of the
  // clock's ticks; kNoDrain: none since. Shared with the watches, which may outlive the sender.
  static constexpr int64_t kNoDrain = INT64_MIN;
  const std::shared_ptr<std::atomic<int64_t>> drained_at_ =
      std::make_shared<std::atomic<int64_t>>(kNoDrain);
  std::optional<PicturePacing> pacing_;
  bool watching_ = false;         // a drain watch is armed on the channel
  std::optional<Point> kick_at_;  // the pointer of the last kick by a button, until a picture
  uint64_t queued_count_ = 0;     // pictures queued so far (the trace's numbers)
  std::atomic<bool> restart_{false};
  std::atomic<bool> stopped_{false};

  // Whole frames: the pixels of the last picture queued, compactly and in the capturer's order.
  struct Reference {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    screen::PixelOrder order = screen::PixelOrder::kRGBA;
    bool valid = false;
  } ref_;
  std::string last_good_;        // the JPEG of the last successful capture
  PictureSetting last_setting_;  // what last_good_ was made with
  BlankCaptures blank_;

  p2p::TileEncoder tiles_;
};

}  // namespace host
