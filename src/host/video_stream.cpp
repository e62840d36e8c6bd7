#include "host/video_stream.h"

#include <fmt/format.h>

#include <functional>
#include <limits>
#include <mutex>
#include <optional>

#include "base/log.h"
#include "base/on_queue.h"
#include "host/frame_pacer.h"
#include "host/picture_pacing.h"
#include "host/pointer_box.h"
#include "screen/capture.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

int64_t Ns(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Passes a poll for the repaint under the pointer from the timer thread to the pacer, until the
// stream stops: the timer service may keep the callback longer than the stream lives.
class PollPost {
 public:
  explicit PollPost(FramePacer* pacer) : pacer_(pacer) {}
  void Post() {
    std::lock_guard lock(mu_);
    if (pacer_) pacer_->Kick();
  }
  void Cut() {
    std::lock_guard lock(mu_);
    pacer_ = nullptr;
  }

 private:
  std::mutex mu_;
  FramePacer* pacer_;
};

class VideoStream final : public PictureStream {
 public:
  VideoStream(std::shared_ptr<p2p::VideoTrackSender> track, StreamContext ctx,
              VideoStreamTimings timings)
      : track_(std::move(track)),
        ctx_(std::move(ctx)),
        timings_(timings),
        pacer_(*ctx_.queue, *ctx_.timers, timings.frameInterval,
               [this](PacerWake w) { return Pass(w); }),
        polls_(std::make_shared<PollPost>(&pacer_)) {}
  ~VideoStream() override { Stop(); }

  void Start() override {
    pacer_.Start(true);
    on_stop_.emplace(ctx_.stop, [this] { pacer_.Stop(); });
  }
  void Kick() override {
    if (trace_) trace_(fmt::format("kick {} 1", Ns(Clock::now())));
    pacer_.Kick();
  }
  void KickAt(double x, double y) override {
    if (repaint_wait_) {
      std::lock_guard lock(point_mu_);
      point_ = Point{x, y};
    }
    Kick();
  }
  // Every frame on the track is whole: another monitor's picture differs from the last one pushed
  // and goes with the next pass, which a kick brings forward.
  void Restart() override { pacer_.Kick(); }
  void Stop() override {
    polls_->Cut();
    pacer_.Stop();
  }

 private:
  struct Point {
    double x = 0, y = 0;
  };

  bool Pass(PacerWake w) {
    VELMIRA_DCHECK_ON(*ctx_.queue);
    p2p::ReadyState state = ctx_.channel->State();
    if (state == p2p::ReadyState::Closed) return false;
    if (state != p2p::ReadyState::Open) return true;
    auto now = Clock::now();
    if (w.kick) {
      std::lock_guard lock(point_mu_);
      // A click since the last pass: its answer waits for the repaint under the pointer.
      if (point_ && !last_.Empty()) hold_ = Hold{*point_, now + PicturePacing::kRepaintWait};
      point_.reset();
    }
    bool pushed = now >= retry_at_ && Capture(now, w);
    // The track sent its first picture at a reduced size: the full one follows on the next tick
    // even when the screen stands still.
    if (!pushed && only_first_ && w.tick) {
      track_->RepeatLastFrame();
      only_first_ = false;
      pushed_at_ = now;
    }
    if (pushed_at_ && now - *pushed_at_ >= timings_.repeatAfter) {
      track_->RepeatLastFrame();
      pushed_at_ = now;
    }
    return true;
  }

  // True when a picture went into the track.
  bool Capture(Clock::time_point now, PacerWake w) {
    // Unscaled: the track scales its I420 picture, at a fraction of the cost of scaling RGBA.
    auto img = screen::CaptureScreenImage(*ctx_.capturer, std::numeric_limits<int>::max());
    if (!img) {
      base::Log("screen capture (video):", img.error());
      retry_at_ = now + timings_.repeatAfter;
      return false;
    }
    const bool same = !last_.Empty() && img->SamePixels(last_);
    // While a click's answer waits for the repaint under the pointer, nothing else goes into the
    // track: a picture without the repaint would hold the encoder for a frame's time (and the
    // link for its bytes) just before the one with it. The screen is looked at again every
    // kRepaintPoll until the repaint shows or kRepaintWait has passed.
    bool held = false;
    if (hold_) {
      if (now < hold_->until &&
          SameAroundPoint(img->View(), last_.View(), hold_->at.x, hold_->at.y)) {
        held = true;
        // One poll pending at a time, whichever pass (a tick's or a poll's) was held.
        auto poll = std::min<Clock::duration>(PicturePacing::kRepaintPoll, hold_->until - now);
        if (poll_) ctx_.timers->Cancel(*poll_);
        poll_ = ctx_.timers->After(poll, [polls = polls_] { polls->Post(); });
      } else {
        hold_.reset();
      }
    }
    if (trace_) {
      trace_(fmt::format("capture {} {} {} {}{}", Ns(now), Ns(Clock::now()), same ? 1 : 0,
                         w.kick ? 1 : 0, held ? " held" : ""));
    }
    if (held || same) return false;
    // A picture the track thinned out never reaches the viewer: it stays unsent, and the next
    // pass offers the change again (on a still screen it would otherwise wait for the repeat).
    if (!track_->PushFrame(*img)) return false;
    ++pushed_count_;
    if (trace_) trace_(fmt::format("pushed {} {}", Ns(Clock::now()), pushed_count_));
    only_first_ = !pushed_at_;
    last_ = std::move(*img);
    pushed_at_ = now;
    return true;
  }

  const std::shared_ptr<p2p::VideoTrackSender> track_;
  const StreamContext ctx_;
  const VideoStreamTimings timings_;
  // The queue's only.
  screen::RGBAImage last_;  // the last picture pushed
  std::optional<Clock::time_point> pushed_at_;
  bool only_first_ = false;  // one picture pushed so far, and not yet repeated
  Clock::time_point retry_at_{};
  struct Hold {
    Point at;
    Clock::time_point until;
  };
  std::optional<Hold> hold_;  // a click's answer waits for the repaint under the pointer
  std::optional<base::TimerService::Id> poll_;  // the last poll scheduled for it
  uint64_t pushed_count_ = 0;
  // Benchmarks' event lines (picture_stream.h); formatted only when set.
  const testing::PictureTrace trace_ = testing::CurrentPictureTrace();
  const bool repaint_wait_ = testing::WaitsForRepaintAtClicks();
  std::mutex point_mu_;
  std::optional<Point> point_;  // of the last click not yet passed on
  FramePacer pacer_;
  const std::shared_ptr<PollPost> polls_;
  std::optional<std::stop_callback<std::function<void()>>> on_stop_;
};

}  // namespace

std::unique_ptr<PictureStream> NewVideoStream(std::shared_ptr<p2p::VideoTrackSender> track,
                                              StreamContext ctx, VideoStreamTimings timings) {
  return std::make_unique<VideoStream>(std::move(track), std::move(ctx), timings);
}

}  // namespace host
