/*
 * Receives the host's video track for one outbound connection, negotiated over an extension port.
 * Port messages are posted to the events strand, where all state changes happen. An offer in the
 * listening state installs a sink, sends an answer and arms a watchdog that re-arms itself until
 * pictures stop for `decode_wait_`. Pictures arrive on the decoding thread and go straight to
 * `hooks_.picture`; the first one is also reported once on the strand. Stop and fail move `state_`
 * to failed, and nothing here moves it out again.
 */
#include "session/viewer_video.h"

#include <fmt/format.h>

#include "base/gofmt.h"
#include "base/log.h"
#include "base/on_queue.h"
#include "p2p/video_messages.h"

namespace session {

viewerVideo::viewerVideo(std::shared_ptr<p2p::PeerVideo> video,
                         std::shared_ptr<p2p::ExtensionPort> port, base::Strand& events,
                         base::TimerService& timers, std::chrono::nanoseconds decode_wait, hooks h)
    : video_(std::move(video)),
      port_(std::move(port)),
      events_(events),
      timers_(timers),
      decode_wait_(decode_wait),
      hooks_(std::move(h)) {}

// Never touches the peer's sink: the last reference may go on the decoding thread, inside it.
viewerVideo::~viewerVideo() {
  if (watchdog_) timers_.Cancel(*watchdog_);
}

void viewerVideo::Start() {
  // If the object is not owned by a shared_ptr, `weak` is empty and no message is ever handled. A
  // message queued after destruction does nothing.
  std::weak_ptr<viewerVideo> weak = weak_from_this();
  base::Strand* events = &events_;
  // The host offers once both hellos named the feature; the viewer only answers.
  port_->Listen({.features = [](bool) {},
                 .message =
                     [weak, events](const base::json::Value& m) {
                       // The message is copied into the post so that it is handled on the strand,
                       // the only place `state_` changes.
                       events->Post([weak, m] {
                         if (auto self = weak.lock()) self->onMessage(m);
                       });
                     }});
}

void viewerVideo::Stop() {
  VELMIRA_DCHECK_ON(events_);
  state_ = state::failed;
  if (watchdog_) timers_.Cancel(*std::exchange(watchdog_, std::nullopt));
  video_->SetSink(nullptr);
  showing_ = false;
}

void viewerVideo::onMessage(const base::json::Value& message) {
  VELMIRA_DCHECK_ON(events_);
  auto m = p2p::ParseVideoMessage(message);
  if (!m) {
    odd_messages_.Log("video", "видеопоток:", m.error());
    return;
  }
  switch (m->kind) {
    case p2p::VideoMessage::Kind::Offer:
      // A second offer, after answering or after failing, is only logged.
      if (state_ == state::listening) {
        onOffer(m->codec, m->sdp);
      } else {
        odd_messages_.Log("video", "видеопоток: повторный offer, игнор");
      }
      return;
    case p2p::VideoMessage::Kind::Failed:
      // The host's failure counts only after this side answered. It is not echoed back, since the
      // host already knows.
      if (state_ == state::answered) fail("у хоста: " + base::QuoteRemote(m->reason), false);
      return;
    case p2p::VideoMessage::Kind::Answer:
      odd_messages_.Log("video", "видеопоток: answer от хоста, игнор");
      return;
  }
}

void viewerVideo::onOffer(p2p::VideoCodec codec, const std::string& sdp) {
  codec_ = codec;
  // Before the offer is applied: the track arrives while it is, and its first picture soon after.
  std::weak_ptr<viewerVideo> weak = weak_from_this();
  video_->SetSink([weak](screen::RGBAImage picture) {
    if (auto self = weak.lock()) self->onPicture(std::move(picture));
  });
  auto answer = video_->AnswerOffer(sdp);
  if (!answer) {
    fail("offer не принят: " + answer.error().message(), true);
    return;
  }
  if (!port_->Send(p2p::BuildVideoAnswer(*answer))) {
    fail("answer не отправлен", false);
    return;
  }
  state_ = state::answered;
  answered_at_ = Clock::now();
  watch();
}

void viewerVideo::onPicture(screen::RGBAImage picture) {
  // Stored as the clock's tick count, because the decoding thread writes it and the watchdog on
  // the strand reads it back.
  last_picture_ns_ = Clock::now().time_since_epoch().count();
  // Only the first picture since the sink was armed records its size and posts the report; fail
  // clears `showing_` again.
  if (!showing_.exchange(true)) {
    first_w_ = picture.Width();
    first_h_ = picture.Height();
    std::weak_ptr<viewerVideo> weak = weak_from_this();
    events_.Post([weak] {
      auto self = weak.lock();
      // No report if the object is gone, if it failed since the post, or if a report was already
      // made.
      if (!self || self->state_ != state::answered || self->reported_first_) return;
      self->reported_first_ = true;
      std::string codec(p2p::VideoCodecName(self->codec_));
      base::Logf("видеопоток: {} — первый кадр {}×{}", codec, self->first_w_.load(),
                 self->first_h_.load());
      if (self->hooks_.pathChanged) {
        self->hooks_.pathChanged(fmt::format("видеодорожка {}, первый кадр {}×{}", codec,
                                             self->first_w_.load(), self->first_h_.load()));
      }
    });
  }
  if (hooks_.picture) hooks_.picture(std::move(picture));
}

// Looks at the pictures a few times per decode wait, on the strand.
void viewerVideo::watch() {
  std::weak_ptr<viewerVideo> weak = weak_from_this();
  // With a decode wait of 5 s the check runs every 1 s, so the fallback comes at most about a
  // second late.
  watchdog_ = events_.PostAfter(timers_, decode_wait_ / 5, [weak] {
    auto self = weak.lock();
    if (!self || self->state_ != state::answered) return;
    self->watchdog_.reset();
    int64_t last = self->last_picture_ns_;
    // Before any picture, time is counted from the answer: answered at T with no picture by T+5 s
    // and a 5 s wait gives the "no frames at all" failure.
    Clock::time_point since =
        last == 0 ? self->answered_at_ : Clock::time_point(Clock::duration(last));
    if (Clock::now() - since >= self->decode_wait_) {
      self->fail(last == 0 ? "ни одного кадра видео за " + base::FormatDuration(self->decode_wait_)
                           : "нет кадров видео уже " + base::FormatDuration(self->decode_wait_),
                 true);
      return;
    }
    self->watch();
  });
}

void viewerVideo::fail(const std::string& why, bool tell_host) {
  // A later fail, including one after Stop, does nothing, so the host is told and the hook is
  // called at most once.
  if (state_ == state::failed) return;
  state_ = state::failed;
  if (watchdog_) timers_.Cancel(*std::exchange(watchdog_, std::nullopt));
  // Waits for a picture being handed over: none reaches the view after this.
  video_->SetSink(nullptr);
  showing_ = false;
  base::Log("видеопоток: возврат к кадрам по каналу данных —", why);
  // The host is told only of problems found on this side (a refused offer, missing pictures), not
  // of its own failure or of a port that could not send.
  if (tell_host) port_->Send(p2p::BuildVideoFailed(why));
  if (hooks_.pathChanged) hooks_.pathChanged("снова канал данных — " + why);
}

}  // namespace session
