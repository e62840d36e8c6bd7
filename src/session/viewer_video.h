// The viewer's side of the video track of one outbound connection (p2p/video_track.h,
// p2p/video_messages.h): it answers the host's "video-offer" with a "video-answer" and hands the
// decoded pictures to the remote view. While they come the host sends no pictures on the channel,
// and any that still arrive are not shown. Decoding is watched: no picture within the decode wait
// of the answer, or none for that long later, ends the video (a "video-failed" to the host, which
// sends pictures on the channel again); so does a "video-failed" of the host, or an offer that
// cannot be answered. The video is tried once per connection, and its end never ends the
// connection.
//
// Log lines: "видеопоток: <codec> — первый кадр <w>×<h>", "видеопоток: возврат к кадрам по каналу
// данных — <why>", "видеопоток:" with a message that was not understood.
//
// Threads: the port's reports, the watchdog and Stop run on the session's strand (the calls into
// the peer wait for the WebRTC stack); pictures come on the stack's decoding thread and go to the
// `picture` hook there, without waiting. After Stop no picture reaches the hook.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/remote_text.h"
#include "base/strand.h"
#include "base/timer.h"
#include "p2p/extension_port.h"
#include "p2p/video_track.h"

namespace session {

class viewerVideo : public std::enable_shared_from_this<viewerVideo> {
 public:
  struct hooks {
    // Every decoded picture, on the decoding thread.
    std::function<void(screen::RGBAImage picture)> picture;
    // The path of the pictures changed: "видеодорожка VP8, первый кадр 1920×1080" once the first
    // picture is decoded, "снова канал данных — <why>" when the video ended. On the strand.
    std::function<void(const std::string& path)> pathChanged;
  };

  // `events` and `timers` outlive the video's reports (the session's strand, the runtime's timers).
  viewerVideo(std::shared_ptr<p2p::PeerVideo> video, std::shared_ptr<p2p::ExtensionPort> port,
              base::Strand& events, base::TimerService& timers,
              std::chrono::nanoseconds decode_wait, hooks h);
  ~viewerVideo();

  // Listens on the port. Once.
  void Start();
  // Whether the video's pictures are what the view shows (channel pictures are then dropped).
  bool Showing() const { return showing_; }
  // The connection ended.
  void Stop();

 private:
  enum class state { listening, answered, failed };
  using Clock = std::chrono::steady_clock;

  void onMessage(const base::json::Value& message);
  void onOffer(p2p::VideoCodec codec, const std::string& sdp);
  void onPicture(screen::RGBAImage picture);
  void watch();
  void fail(const std::string& why, bool tell_host);

  const std::shared_ptr<p2p::PeerVideo> video_;
  const std::shared_ptr<p2p::ExtensionPort> port_;
  base::Strand& events_;
  base::TimerService& timers_;
  const std::chrono::nanoseconds decode_wait_;
  const hooks hooks_;

  // The strand only.
  state state_ = state::listening;
  p2p::VideoCodec codec_ = p2p::VideoCodec::VP8;
  Clock::time_point answered_at_{};
  std::optional<base::TimerService::Id> watchdog_;
  bool reported_first_ = false;
  base::LogRateLimiter odd_messages_{3, std::chrono::minutes(1)};

  // Written on the decoding thread.
  std::atomic<bool> showing_{false};
  std::atomic<int64_t> last_picture_ns_{0};  // steady clock, 0 before the first
  std::atomic<int> first_w_{0}, first_h_{0};
};

}  // namespace session
