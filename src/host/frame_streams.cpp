#include "host/frame_streams.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "base/log.h"
#include "base/on_queue.h"
#include "host/frame_pacer.h"
#include "p2p/chunk_send.h"
#include "p2p/tile_codec.h"
#include "screen/capture.h"

namespace host {
namespace {

// What both fixed-rate streams share: the pacing of their passes and the look at the channel
// before each. A pass runs on the stream's queue, one at a time.
class FixedRateStream : public PictureStream {
 public:
  FixedRateStream(bool first_at_once, StreamContext ctx, std::chrono::nanoseconds interval)
      : first_at_once_(first_at_once),
        ctx_(std::move(ctx)),
        pacer_(*ctx_.queue, *ctx_.timers, interval, [this](PacerWake) { return RunPass(); }) {}

  ~FixedRateStream() override { Stop(); }

  void Start() override {
    pacer_.Start(first_at_once_);
    // Registered after the start: a context that has ended already stops the pacer at once, and
    // the first pass, queued meanwhile, finds it stopped.
    on_stop_.emplace(ctx_.stop, [this] { pacer_.Stop(); });
  }
  void Kick() override { pacer_.Kick(); }
  void Stop() override { pacer_.Stop(); }

 protected:
  // One picture; the channel is open.
  virtual void Pass(p2p::DataChannel& dc, screen::Capturer& capturer) = 0;

 private:
  bool RunPass() {
    VELMIRA_DCHECK_ON(*ctx_.queue);
    p2p::ReadyState state = ctx_.channel->State();
    if (state == p2p::ReadyState::Closed) return false;
    if (state != p2p::ReadyState::Open) return true;
    Pass(*ctx_.channel, *ctx_.capturer);
    return true;
  }

  const bool first_at_once_;
  const StreamContext ctx_;
  FramePacer pacer_;
  std::optional<std::stop_callback<std::function<void()>>> on_stop_;
};

// Whole frames ("JP1"): one JPEG per pass; while capture fails, the last good frame again.
class WholeFrameStream final : public FixedRateStream {
 public:
  WholeFrameStream(const ScreenSenderConfig& cfg, StreamContext ctx,
                   std::chrono::nanoseconds interval)
      : FixedRateStream(true, std::move(ctx), interval), cfg_(cfg) {}
  ~WholeFrameStream() override { Stop(); }

 private:
  void Pass(p2p::DataChannel& dc, screen::Capturer& capturer) override {
    auto frame = screen::CaptureFullScreenJPEGMax(capturer, cfg_.Quality, cfg_.MaxWidth);
    if (frame) {
      last_good_ = std::move(frame->Data);
      blank_.Reset();
      Send(dc, last_good_);
      return;
    }
    base::Log("screen capture error:", frame.error());
    if (!last_good_.empty()) {
      // The viewer keeps seeing the last picture while the screen cannot be captured.
      Send(dc, last_good_);
    } else if (frame.error().Is(screen::ErrBlankCapture)) {
      blank_.Count();
    }
  }

  static void Send(p2p::DataChannel& dc, const std::string& jpeg) {
    if (auto sent = p2p::SendJPEGOverDC(&dc, jpeg); !sent) {
      base::Log("DataChannel send error:", sent.error());
    }
  }

  const ScreenSenderConfig cfg_;
  std::string last_good_;  // the queue's only
  BlankCaptures blank_;
};

// Tiles ("TL1"): the tiles that changed since they were last sent; nothing while capture fails.
class TileStream final : public FixedRateStream {
 public:
  TileStream(const ScreenSenderConfig& cfg, StreamContext ctx, std::chrono::nanoseconds interval)
      : FixedRateStream(false, std::move(ctx), interval), cfg_(cfg) {}
  ~TileStream() override { Stop(); }

 private:
  void Pass(p2p::DataChannel& dc, screen::Capturer& capturer) override {
    auto img = screen::CaptureScreenImage(capturer, cfg_.MaxWidth);
    if (!img) {
      base::Log("screen capture (tiles):", img.error());
      return;
    }
    auto payload = tiles_.Step(*img, cfg_.TileCols, cfg_.TileRows, cfg_.Quality);
    if (!payload) {
      base::Log(payload.error());
      return;
    }
    if (!*payload) return;  // nothing changed
    if (auto sent = p2p::SendTL1OverDC(&dc, **payload); !sent) {
      base::Log("DataChannel TL1 send:", sent.error());
    }
  }

  const ScreenSenderConfig cfg_;
  p2p::TileEncoder tiles_;  // the tile memory of this connection; the queue's only
};

}  // namespace

void BlankCaptures::Count() {
  ++count_;
  if (count_ == 50) {
    base::Log(
        "захват: чёрный/пустой экран — если это сессия RDP, не сворачивайте окно клиента (см. "
        "docs/rdp-remote-desktop.md)");
  } else if (count_ % 100 == 0) {
    base::Logf(
        "захват: всё ещё пустой кадр ({} попыток) — разверните окно RDP или используйте "
        "физический экран",
        count_);
  }
}

ScreenSenderConfig CompleteScreenSenderConfig(SenderKind kind, ScreenSenderConfig cfg) {
  bool tiles = kind == SenderKind::Tiles;
  if (cfg.FPS <= 0) cfg.FPS = 10;
  if (cfg.Quality <= 0) cfg.Quality = tiles ? 90 : 85;
  if (cfg.MaxWidth <= 0) cfg.MaxWidth = 1920;
  if (tiles && cfg.TileCols < 2) cfg.TileCols = 8;
  if (tiles && cfg.TileRows < 2) cfg.TileRows = 4;
  return cfg;
}

std::chrono::nanoseconds FrameInterval(int fps) {
  return std::chrono::nanoseconds(std::max<int64_t>(1, 1'000'000'000 / std::max(fps, 1)));
}

std::unique_ptr<PictureStream> NewFrameStream(SenderKind kind, ScreenSenderConfig cfg,
                                              StreamContext ctx,
                                              std::chrono::nanoseconds interval) {
  cfg = CompleteScreenSenderConfig(kind, std::move(cfg));
  if (interval.count() <= 0) interval = FrameInterval(cfg.FPS);
  if (kind == SenderKind::WholeFrame) {
    return std::make_unique<WholeFrameStream>(cfg, std::move(ctx), interval);
  }
  return std::make_unique<TileStream>(cfg, std::move(ctx), interval);
}

}  // namespace host
