/*
 * Drives one connection's video through Waiting, Offered and Running, with Failed reachable from
 * each state and final. OnFeatures starts Offer, which adds the track, sends the offer and
 * schedules an answer wait tagged with an offer number. OnMessage dispatches the viewer's answers
 * and failures by state, and OnAnswer hands the track to the switch. Fail is the single way out:
 * it rolls back, tells the viewer when asked, and restores pictures only if they were held or
 * switched.
 */
#include "host/host_video.h"

#include "base/gofmt.h"
#include "base/log.h"
#include "p2p/video_messages.h"

namespace host {

HostVideo::HostVideo(std::shared_ptr<p2p::PeerVideo> video,
                     std::shared_ptr<p2p::ExtensionPort> port, p2p::VideoTrackOptions options,
                     std::chrono::nanoseconds answer_wait, Switch sw)
    : video_(std::move(video)),
      port_(std::move(port)),
      options_(options),
      answer_wait_(answer_wait),
      switch_(std::move(sw)) {}

void HostVideo::OnFeatures(bool both_named) {
  // Only a features report that comes in Waiting starts an offer; later reports are ignored.
  if (state_ != State::Waiting || !both_named) return;
  Offer();
}

void HostVideo::Offer() {
  std::string codec(p2p::VideoCodecName(options_.codec));
  base::Log("видеопоток: предлагаем", codec);
  auto track = video_->AddTrack(options_);
  if (!track) {
    Fail("видеодорожка не создана: " + track.error().message(), true);
    return;
  }
  track_ = *track;
  auto offer = video_->CreateOffer();
  if (!offer) {
    Fail("offer не создан: " + offer.error().message(), true);
    return;
  }
  // The state becomes Offered only once both the track and the offer exist. An earlier failure
  // leaves pictures untouched, because Fail calls toPictures only from Offered or Running.
  state_ = State::Offered;
  switch_.holdPictures();
  if (!port_->Send(p2p::BuildVideoOffer(options_.codec, *offer))) {
    Fail("offer не отправлен", false);
    return;
  }
  // The wait callback carries this number, so a timer left from an earlier offer is ignored by
  // OnAnswerWaitOver.
  uint64_t id = ++offers_;
  switch_.after(answer_wait_, [this, id] { OnAnswerWaitOver(id); });
}

void HostVideo::OnMessage(const base::json::Value& message) {
  auto m = p2p::ParseVideoMessage(message);
  if (!m) {
    odd_messages_.Log("video", "видеопоток:", m.error());
    return;
  }
  switch (m->kind) {
    case p2p::VideoMessage::Kind::Answer:
      if (state_ == State::Offered) {
        OnAnswer(m->sdp);
      } else {
        odd_messages_.Log("video", "видеопоток: answer без offer, игнор");
      }
      return;
    case p2p::VideoMessage::Kind::Failed:
      // The viewer is not told back, because it reported the failure itself.
      if (state_ == State::Offered || state_ == State::Running) {
        Fail("у зрителя: " + base::QuoteRemote(m->reason), false);
      }
      return;
    case p2p::VideoMessage::Kind::Offer:
      // The host offers; a viewer's offer would only make the two collide.
      odd_messages_.Log("video", "видеопоток: offer от зрителя, игнор");
      return;
  }
}

void HostVideo::OnAnswer(const std::string& sdp) {
  if (auto ok = video_->ApplyAnswer(sdp); !ok) {
    Fail("answer не применён: " + ok.error().message(), true);
    return;
  }
  state_ = State::Running;
  base::Logf("видеопоток: {} — картинка идёт видеодорожкой", p2p::VideoCodecName(options_.codec));
  switch_.toVideo(track_);
}

void HostVideo::OnAnswerWaitOver(uint64_t offer) {
  if (state_ != State::Offered || offer != offers_) return;
  Fail("нет answer за " + base::FormatDuration(answer_wait_), true);
}

void HostVideo::Fail(const std::string& why, bool tell_viewer) {
  State was = state_;
  state_ = State::Failed;
  base::Log("видеопоток: возврат к кадрам по каналу данных —", why);
  // A track added for an offer that then failed (state still Waiting) is rolled back too.
  if (was == State::Offered || track_) {
    // Takes back an offer still waiting, and stops the track.
    if (auto ok = video_->Rollback(); !ok) base::Log("видеопоток: rollback:", ok.error());
  }
  if (tell_viewer) port_->Send(p2p::BuildVideoFailed(why));
  if (was == State::Offered || was == State::Running) switch_.toPictures();
}

}  // namespace host
