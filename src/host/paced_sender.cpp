/*
 * Sends screen pictures on a data channel at the pace PicturePacing allows. Ticks, kicks and drain
 * reports each look at the channel, feed the event to the pacing object, and turn its answer into
 * pictures only while the channel is open. Answer keeps calling Picture while the pacing gives a
 * reason, so a picture the transport takes at once can be followed straight by the next. A picture
 * that stays queued arms a buffered-amount watch, whose callback stamps the time and calls
 * on_drain, and the later Drained call reads that stamp. Whole frames are compared with a kept
 * reference copy, to skip or resend an unchanged screen and to hold kicks whose pointer area did
 * not change.
 */
#include "host/paced_sender.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "base/log.h"
#include "host/pointer_box.h"
#include "p2p/chunk_send.h"
#include "p2p/messages.h"
#include "screen/capture.h"

namespace host {

PacedSender::PacedSender(SenderKind kind, const ScreenSenderConfig& cfg, p2p::DataChannel& dc,
                         screen::Capturer& capturer, std::function<void()> on_drain, Options opt)
    : kind_(kind),
      cfg_(cfg),
      dc_(dc),
      capturer_(capturer),
      on_drain_(std::move(on_drain)),
      opt_(std::move(opt)) {}

PacedSender::Channel PacedSender::Look() const {
  switch (dc_.State()) {
    case p2p::ReadyState::Open:
      return Channel::kOpen;
    case p2p::ReadyState::Closed:
      return Channel::kClosed;
    default:
      return Channel::kSkip;
  }
}

PicturePacing& PacedSender::Pacing() {
  // The pacing is built on the first event rather than in the constructor, so the screen width and
  // transport buffer size are read when the channel is first used.
  if (!pacing_) {
    // The ladder's widths start below the screen's (capture never scales up); unknown: 0.
    auto bounds = screen::PrimaryDisplayBounds(capturer_);
    pacing_.emplace(PicturePacing::Config{
        .quality = cfg_.Quality,
        .max_width = cfg_.MaxWidth,
        .screen_width = bounds ? bounds->Dx() : 0,
        .scale_width = kind_ == SenderKind::WholeFrame,
        .low_mark_bytes = int64_t(kLowMarkBytes),
        .transport_buffer_bytes = int64_t(dc_.TransportBufferBytes()),
        .log = opt_.log,
    });
  }
  return *pacing_;
}

bool PacedSender::Tick() {
  Channel ch = Look();
  if (ch == Channel::kClosed) return false;
  // The tick reaches the pacing in every state except closed; its answer is acted on only while
  // the channel is open.
  auto why = Pacing().Tick(opt_.now());
  if (ch == Channel::kOpen) Answer(why);
  return true;
}

bool PacedSender::Kick(std::optional<Point> at) {
  Channel ch = Look();
  if (ch == Channel::kClosed) return false;
  // A kick without a point keeps the earlier point, which Queued clears once a picture has gone
  // out.
  if (at) kick_at_ = at;
  const Clock::time_point now = opt_.now();
  auto why = Pacing().Kick(now);
  if (opt_.trace) Trace(fmt::format("kick {} {}", Ns(now), why && ch == Channel::kOpen ? 1 : 0));
  if (ch == Channel::kOpen) Answer(why);
  return true;
}

bool PacedSender::Drained() {
  Channel ch = Look();
  if (ch == Channel::kClosed) return false;
  if (!watching_) return true;  // nothing was waited for
  watching_ = false;
  // The watch also fires on a change of state: a picture still queued on an open channel is
  // waited for again.
  if (ch == Channel::kOpen && dc_.BufferedAmount() > kLowMarkBytes && Watch()) return true;
  // The time of the report, unless there was none (the watch was not armed by this sender's
  // last picture) or the clock disagrees with it.
  const Clock::time_point now = opt_.now();
  // The exchange makes each stamp count once. If the stamp is later than now, as with a stamp of
  // 2.0 s read at 1.9 s, now is used.
  const int64_t reported = drained_at_->exchange(kNoDrain);
  Clock::time_point at = now;
  if (reported != kNoDrain) {
    const Clock::time_point r{Clock::duration(reported)};
    if (r <= now) at = r;
  }
  // InFlight is read before Drained, so only drains that ended a picture are traced.
  const bool was_in_flight = Pacing().InFlight();
  auto why = Pacing().Drained(at);
  if (opt_.trace && was_in_flight) {
    Trace(fmt::format("drained {} {} {} {}", Ns(at), queued_count_,
                      Ns(Pacing().LinkFreeAt().value_or(at)),
                      Pacing().Estimate().BytesPerSecond()));
  }
  if (ch == Channel::kOpen) Answer(why);
  return true;
}

void PacedSender::Answer(std::optional<Reason> why) {
  while (why) why = Picture(*why);
}

std::optional<PacedSender::Reason> PacedSender::Picture(Reason why) {
  // When a restart is taken, the tile memory and the reference are dropped, so the next picture is
  // not compared with the one before.
  if (restart_.exchange(false)) {
    tiles_.Forget();
    ref_.valid = false;
  }
  return kind_ == SenderKind::WholeFrame ? WholeFrame(why) : Tiles();
}

std::optional<PacedSender::Reason> PacedSender::WholeFrame(Reason why) {
  // Set by now: Picture runs only from Answer, after Pacing() has built it.
  PicturePacing& pacing = *pacing_;
  const Clock::time_point at = opt_.now();
  const PictureSetting setting = pacing.Setting();
  bool same = false, send = true, encoded = false, held = false;
  base::Result<screen::Frame> frame = base::Fail("jpeg: nothing encoded");
  base::Status captured = screen::CaptureScreenView(capturer_, [&](const screen::PixelView& px) {
    // A kick whose area around the pointer matches the reference may be held by the pacing; in
    // that case nothing is encoded or sent.
    if (why == Reason::kKick && kick_at_ && ref_.valid && SameAroundPointer(px, *kick_at_) &&
        pacing.HoldKick(at)) {
      held = true;
      return;
    }
    same = ref_.valid && SameAsReference(px);
    if (same) {
      send = pacing.SendUnchanged(at, why);
      // For an unchanged screen at the same setting, last_good_ is resent without encoding; a
      // changed setting re-encodes the same pixels.
      if (!send || setting == last_setting_) return;  // nothing to send, or its bytes exist
    }
    encoded = true;
    frame = screen::EncodeFrameJPEG(px, setting.quality, setting.width);
    // The reference changes only with new content; for an unchanged screen it already matches.
    if (frame && !same) KeepAsReference(px);
  });
  if (opt_.trace && captured) {
    Trace(fmt::format("capture {} {} {} {}{}", Ns(at), Ns(opt_.now()), same ? 1 : 0,
                      why == Reason::kKick ? 1 : 0, held ? " held" : ""));
  }
  if (captured && held) return std::nullopt;
  if (!captured || (encoded && !frame)) {
    base::Log("screen capture error:", captured ? frame.error() : captured.error());
    // Blank captures are counted only while there is no good picture yet.
    if (last_good_.empty()) {
      if (!captured && captured.error().Is(screen::ErrBlankCapture)) blank_.Count();
      return std::nullopt;
    }
    // The viewer keeps seeing the last picture while the screen cannot be captured: it is the
    // picture last queued, so the rule for an unchanged screen applies.
    if (!pacing.SendUnchanged(at, why)) return std::nullopt;
  } else {
    blank_.Reset();
    // The pacing declined to resend an unchanged screen.
    if (!send) return std::nullopt;
    if (encoded) {
      last_good_ = std::move(frame->Data);
      last_setting_ = setting;
    }
  }
  // A stop that came during capture and encoding keeps the picture off the channel.
  if (stopped_) return std::nullopt;
  if (auto sent = p2p::SendChunkedAtOnce(&dc_, p2p::kTagJPEG, last_good_); !sent) {
    base::Log("DataChannel send error:", sent.error());
    ref_.valid = false;  // not queued: the next capture goes out even if it is the same
    return std::nullopt;
  }
  return Queued(last_good_.size());
}

std::optional<PacedSender::Reason> PacedSender::Tiles() {
  auto img = screen::CaptureScreenImage(capturer_, cfg_.MaxWidth);
  if (!img) {
    base::Log("screen capture (tiles):", img.error());
    return std::nullopt;
  }
  // Tiles take the pacing's quality but cfg_.MaxWidth, not the pacing's width.
  auto payload = tiles_.Step(*img, cfg_.TileCols, cfg_.TileRows, pacing_->Setting().quality);
  if (!payload) {
    base::Log(payload.error());
    return std::nullopt;
  }
  if (!*payload || stopped_) return std::nullopt;  // nothing changed, or stopped meanwhile
  if (auto sent = p2p::SendChunkedAtOnce(&dc_, p2p::kTagTiles, **payload); !sent) {
    base::Log("DataChannel TL1 send:", sent.error());
    tiles_.Forget();  // the memory holds what was sent: this payload was not
    return std::nullopt;
  }
  return Queued((*payload)->size());
}

std::optional<PacedSender::Reason> PacedSender::Queued(size_t bytes) {
  PicturePacing& pacing = *pacing_;
  kick_at_.reset();
  const Clock::time_point now = opt_.now();
  // Read right after the send, so the backlog includes this picture.
  const uint64_t backlog = dc_.BufferedAmount();
  pacing.Queued(now, int64_t(bytes), int64_t(backlog));
  ++queued_count_;
  if (opt_.trace) {
    Trace(fmt::format("queued {} {} {} {}", Ns(now), queued_count_, bytes, backlog));
  }
  // With the watch armed, the next step waits for Drained. Otherwise the drain is reported here,
  // and its reason goes back to Answer's loop.
  if (Watch()) return std::nullopt;
  // The transport took it all at once.
  const Clock::time_point drained = opt_.now();
  auto why = pacing.Drained(drained);
  if (opt_.trace) {
    Trace(fmt::format("drained {} {} {} {}", Ns(drained), queued_count_,
                      Ns(pacing.LinkFreeAt().value_or(drained)),
                      pacing.Estimate().BytesPerSecond()));
  }
  return why;
}

bool PacedSender::Watch() {
  // The stamp is reset before arming, so an older stamp is not taken for this drain. The callback
  // copies the stamp handle, the clock and on_drain rather than capturing this.
  drained_at_->store(kNoDrain);
  auto fn = [stamp = drained_at_, now = opt_.now, on_drain = on_drain_] {
    stamp->store(now().time_since_epoch().count());
    on_drain();
  };
  watching_ = dc_.WatchBufferedAmountAtMost(kLowMarkBytes, std::move(fn));
  return watching_;
}

bool PacedSender::SameAsReference(const screen::PixelView& px) const {
  // Rows are compared without the view's stride padding: a 1920-pixel-wide view compares 7680
  // bytes per row against the packed reference.
  if (px.width != ref_.width || px.height != ref_.height || px.order != ref_.order) return false;
  const size_t row = size_t(px.width) * 4;
  for (int y = 0; y < px.height; ++y) {
    if (std::memcmp(px.data + ptrdiff_t(y) * px.stride, ref_.pixels.data() + size_t(y) * row,
                    row) != 0) {
      return false;
    }
  }
  return true;
}

bool PacedSender::SameAroundPointer(const screen::PixelView& px, Point at) const {
  return SameAroundPoint(
      px,
      screen::PixelView{ref_.pixels.data(), ref_.width, ref_.height, ref_.width * 4, ref_.order},
      at.x, at.y);
}

void PacedSender::KeepAsReference(const screen::PixelView& px) {
  const size_t row = size_t(px.width) * 4;
  // The reference is stored packed at width × 4 bytes per row, which SameAroundPointer relies on
  // when it passes that width as its stride.
  ref_.pixels.resize(row * size_t(px.height));
  for (int y = 0; y < px.height; ++y) {
    std::memcpy(ref_.pixels.data() + size_t(y) * row, px.data + ptrdiff_t(y) * px.stride, row);
  }
  ref_.width = px.width;
  ref_.height = px.height;
  ref_.order = px.order;
  ref_.valid = true;
}

}  // namespace host
