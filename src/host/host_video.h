// The host's side of the video track of one connection (p2p/video_track.h, p2p/video_messages.h):
// once both sides named "video" in their hellos, it adds the track, sends the offer as a
// "video-offer" extension message and waits for the viewer's "video-answer"; with the answer
// applied it hands the track over (toVideo), and the host then sends its screen there instead of
// pictures on the channel. While the offer waits for its answer no new pictures go on the
// channel (holdPictures). Every failure, its own or the viewer's ("video-failed"), returns the
// connection to pictures on the channel, once and for good: an offer not answered within the
// answer wait is taken back and the viewer told; pictures held back for an offer, or a video
// that ran, give way to pictures on the channel again (toPictures). The
// connection itself never ends because of video.
//
// Log lines: "видеопоток: предлагаем <codec>", "видеопоток: <codec> — картинка идёт
// видеодорожкой", "видеопоток: возврат к кадрам по каналу данных — <why>", "видеопоток:" with a
// message that was not understood.
//
// Threads: every method runs on the host's message strand, where the extension messages arrive;
// the callbacks run there too. The calls into the peer wait for the WebRTC stack.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/json.h"
#include "base/remote_text.h"
#include "p2p/extension_port.h"
#include "p2p/video_track.h"

namespace host {

class HostVideo {
 public:
  struct Switch {
    // The answer was applied: the track's pictures from now on.
    std::function<void(std::shared_ptr<p2p::VideoTrackSender>)> toVideo;
    // The offer is on its way: no new pictures on the channel meanwhile, so the link is clear
    // for the track's first frame (a whole picture still in flight on a slow link would make the
    // first frame wait behind it, and the bandwidth estimate collapse under the queue it builds).
    std::function<void()> holdPictures;
    // The offer held pictures back or the video that toVideo started has ended, and failed:
    // pictures on the channel again.
    std::function<void()> toPictures;
    // Calls the given function on the strand after the delay (the answer wait).
    std::function<void(std::chrono::nanoseconds, std::function<void()>)> after;
  };
  enum class State { Waiting, Offered, Running, Failed };

  HostVideo(std::shared_ptr<p2p::PeerVideo> video, std::shared_ptr<p2p::ExtensionPort> port,
            p2p::VideoTrackOptions options, std::chrono::nanoseconds answer_wait, Switch sw);

  // The extension port's reports.
  void OnFeatures(bool both_named);
  void OnMessage(const base::json::Value& message);

  State state() const { return state_; }

 private:
  void Offer();
  void OnAnswer(const std::string& sdp);
  void OnAnswerWaitOver(uint64_t offer);
  // Back to pictures for good; the viewer is told unless it told us.
  void Fail(const std::string& why, bool tell_viewer);

  const std::shared_ptr<p2p::PeerVideo> video_;
  const std::shared_ptr<p2p::ExtensionPort> port_;
  const p2p::VideoTrackOptions options_;
  const std::chrono::nanoseconds answer_wait_;
  const Switch switch_;
  State state_ = State::Waiting;
  uint64_t offers_ = 0;
  std::shared_ptr<p2p::VideoTrackSender> track_;
  base::LogRateLimiter odd_messages_{3, std::chrono::minutes(1)};
};

}  // namespace host
