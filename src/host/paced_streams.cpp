#include "host/paced_streams.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "base/on_queue.h"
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
        sender_(kind, cfg, *ctx_.channel, *ctx_.capturer, [drains = drains_] { drains->Post(); }),
        pacer_(*ctx_.queue, *ctx_.timers, interval, [this](PacerWake w) { return Wake(w); }) {}

  ~PacedStream() override { Stop(); }

  void Start() override {
    pacer_.Start(kind_ == SenderKind::WholeFrame);
    // Registered after the start: a context that has ended already stops the pacer at once, and
    // the first pass, queued meanwhile, finds it stopped.
    on_stop_.emplace(ctx_.stop, [this] { Stop(); });
  }
  void Kick() override { pacer_.Kick(); }
  void Stop() override {
    stopped_ = true;
    pacer_.Stop();
    drains_->Cut();
  }

 private:
  // Hands the channel's drain reports (on the channel's thread) to the stream's queue, until the
  // stream stops; the channel may keep the watch longer than the stream lives.
  class DrainPost {
   public:
    DrainPost(base::SerialExecutor* queue, PacedStream* stream) : queue_(queue), stream_(stream) {}
    void Post() {
      std::lock_guard lock(mu_);
      // The owner stops the queue before the stream goes, so a drain posted before Cut runs
      // while the stream lives, or not at all.
      if (stream_) queue_->Post([stream = stream_] { stream->Drained(); });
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
    if (w.kick) open = sender_.Kick();
    if (open && w.tick) open = sender_.Tick();
    return open;
  }

  void Drained() {
    VELMIRA_DCHECK_ON(*ctx_.queue);
    if (stopped_) return;
    if (!sender_.Drained()) Stop();  // closed: the stream ends
  }

  const SenderKind kind_;
  const StreamContext ctx_;
  std::atomic<bool> stopped_{false};
  const std::shared_ptr<DrainPost> drains_;
  PacedSender sender_;  // the queue's only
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
