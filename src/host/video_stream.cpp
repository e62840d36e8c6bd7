#include "host/video_stream.h"

#include <functional>
#include <limits>
#include <optional>

#include "base/log.h"
#include "base/on_queue.h"
#include "host/frame_pacer.h"
#include "screen/capture.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

class VideoStream final : public PictureStream {
 public:
  VideoStream(std::shared_ptr<p2p::VideoTrackSender> track, StreamContext ctx,
              VideoStreamTimings timings)
      : track_(std::move(track)),
        ctx_(std::move(ctx)),
        timings_(timings),
        pacer_(*ctx_.queue, *ctx_.timers, timings.frameInterval,
               [this](PacerWake w) { return Pass(w); }) {}
  ~VideoStream() override { Stop(); }

  void Start() override {
    pacer_.Start(true);
    on_stop_.emplace(ctx_.stop, [this] { pacer_.Stop(); });
  }
  void Kick() override { pacer_.Kick(); }
  // Every frame on the track is whole: another monitor's picture differs from the last one pushed
  // and goes with the next pass, which a kick brings forward.
  void Restart() override { pacer_.Kick(); }
  void Stop() override { pacer_.Stop(); }

 private:
  bool Pass(PacerWake w) {
    VELMIRA_DCHECK_ON(*ctx_.queue);
    p2p::ReadyState state = ctx_.channel->State();
    if (state == p2p::ReadyState::Closed) return false;
    if (state != p2p::ReadyState::Open) return true;
    auto now = Clock::now();
    bool pushed = now >= retry_at_ && Capture(now);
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
  bool Capture(Clock::time_point now) {
    // Unscaled: the track scales its I420 picture, at a fraction of the cost of scaling RGBA.
    auto img = screen::CaptureScreenImage(*ctx_.capturer, std::numeric_limits<int>::max());
    if (!img) {
      base::Log("screen capture (video):", img.error());
      retry_at_ = now + timings_.repeatAfter;
      return false;
    }
    if (!last_.Empty() && img->SamePixels(last_)) return false;
    // A picture the track thinned out never reaches the viewer: it stays unsent, and the next
    // pass offers the change again (on a still screen it would otherwise wait for the repeat).
    if (!track_->PushFrame(*img)) return false;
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
  FramePacer pacer_;
  std::optional<std::stop_callback<std::function<void()>>> on_stop_;
};

}  // namespace

std::unique_ptr<PictureStream> NewVideoStream(std::shared_ptr<p2p::VideoTrackSender> track,
                                              StreamContext ctx, VideoStreamTimings timings) {
  return std::make_unique<VideoStream>(std::move(track), std::move(ctx), timings);
}

}  // namespace host
