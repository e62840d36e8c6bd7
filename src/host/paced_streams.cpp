#include "host/paced_streams.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "base/on_queue.h"
#include "base/timer.h"
#include "host/frame_pacer.h"
#include "host/paced_sender.h"

namespace host {
namespace {

class PacedStream final : public PictureStream {
 public:
  PacedStream(SenderKind kind, const ScreenSenderConfig& cfg, StreamContext ctx,
              std::chrono::nanoseconds interval)
      : kind_(kind),
        ctx_(std::move(ctx)),
        drains_(std::make_shared<DrainPost>(ctx_.queue, this)),
        sender_(
            kind, cfg, *ctx_.channel, *ctx_.capturer, [drains = drains_] { drains->Post(); },
            PacedSender::Options{.trace = testing::CurrentPictureTrace()}),
        pacer_(*ctx_.queue, *ctx_.timers, interval, [this](PacerWake w) { return Wake(w); }) {}

  ~PacedStream() override { Stop(); }

  void Start() override {
    pacer_.Start(kind_ == SenderKind::WholeFrame);
    // Registered after the start: a context that has ended already stops the pacer at once, and
    // the first pass, queued meanwhile, finds it stopped.
    on_stop_.emplace(ctx_.stop, [this] { Stop(); });
  }
  void Kick() override { pacer_.Kick(); }
  void KickAt(double x, double y) override {
    if (repaint_wait_) {
      std::lock_guard lock(point_mu_);
      point_ = PacedSender::Point{x, y};
    }
    pacer_.Kick();
  }
  void Restart() override {
    sender_.Restart();
    pacer_.Kick();
  }
  void Stop() override {
    stopped_ = true;
    sender_.Stop();  // a pass under way queues nothing more
    pacer_.Stop();
    drains_->Cut();  // a due tick still pending posts nothing
  }

 private:
  // Hands the channel's drain reports (on the channel's thread) and the due ticks (on the timer
  // thread) to the stream's queue, until the stream stops; the channel may keep the watch, and
  // the timer service the callback, longer than the stream lives.
  class DrainPost {
   public:
    DrainPost(base::SerialExecutor* queue, PacedStream* stream) : queue_(queue), stream_(stream) {}
    void Post(void (PacedStream::*event)() = &PacedStream::Drained) {
      std::lock_guard lock(mu_);
      // The owner stops the queue before the stream goes, so an event posted before Cut runs
      // while the stream lives, or not at all.
      if (stream_) queue_->Post([stream = stream_, event] { (stream->*event)(); });
    }
    void Cut() {
      std::lock_guard lock(mu_);
      stream_ = nullptr;
    }

   private:
    std::mutex mu_;
    base::SerialExecutor* const queue_;
    PacedStream* stream_;
  };

  bool Wake(PacerWake w) {
    VELMIRA_DCHECK_ON(*ctx_.queue);
    bool open = true;
    if (w.kick) {
      std::optional<PacedSender::Point> at;
      {
        std::lock_guard lock(point_mu_);
        at = std::exchange(point_, std::nullopt);
      }
      open = sender_.Kick(at);
    }
    if (open && w.tick) open = sender_.Tick();
    if (open) ScheduleDueTick();
    return open;
  }

  void Drained() {
    VELMIRA_DCHECK_ON(*ctx_.queue);
    if (stopped_) return;
    if (!sender_.Drained()) {
      Stop();  // closed: the stream ends
      return;
    }
    ScheduleDueTick();
  }

  void DueTick() {
    VELMIRA_DCHECK_ON(*ctx_.queue);
    due_.reset();
    if (stopped_) return;
    // An interval's tick may have come first and served it.
    auto at = sender_.TickDue();
    if (!at) return;
    if (*at > PacedSender::Clock::now()) {
      ScheduleDueTick();
      return;
    }
    if (!sender_.Tick()) {
      Stop();
      return;
    }
    ScheduleDueTick();
  }

  // One due tick at a time, at the earliest time asked; the interval's ticks go on meanwhile.
  void ScheduleDueTick() {
    auto at = sender_.TickDue();
    if (!at || stopped_) return;
    if (due_ && due_->at <= *at) return;
    if (due_) ctx_.timers->Cancel(due_->id);
    auto delay = std::max<PacedSender::Clock::duration>(*at - PacedSender::Clock::now(), {});
    due_ = Due{*at, ctx_.timers->After(
                        delay, [drains = drains_] { drains->Post(&PacedStream::DueTick); })};
  }

  const SenderKind kind_;
  const StreamContext ctx_;
  std::atomic<bool> stopped_{false};
  const std::shared_ptr<DrainPost> drains_;
  PacedSender sender_;  // the queue's only
  struct Due {
    PacedSender::Clock::time_point at;
    base::TimerService::Id id;
  };
  std::optional<Due> due_;  // the queue's only
  const bool repaint_wait_ = testing::WaitsForRepaintAtClicks();
  std::mutex point_mu_;
  std::optional<PacedSender::Point> point_;  // of the last kick by a button not yet passed on
  FramePacer pacer_;
  std::optional<std::stop_callback<std::function<void()>>> on_stop_;
};

}  // namespace

std::unique_ptr<PictureStream> NewPacedStream(SenderKind kind, ScreenSenderConfig cfg,
                                              StreamContext ctx,
                                              std::chrono::nanoseconds interval) {
  cfg = CompleteScreenSenderConfig(kind, std::move(cfg));
  if (interval.count() <= 0) interval = FrameInterval(cfg.FPS);
  return std::make_unique<PacedStream>(kind, cfg, std::move(ctx), interval);
}

}  // namespace host
