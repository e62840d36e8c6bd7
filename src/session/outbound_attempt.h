// One outbound connection attempt, and the connection it becomes: the offering peer with its
// "control" channel, the offer, the 45-second limit, the pictures that arrive and what changes
// when the connection comes up or goes down. An observer (the connection test) is told every step.
// Between two copies the pictures may come as a video track instead (viewer_video.h), once the
// channel is open; while it shows, pictures on the channel are dropped.
//
// Threads: Run and the handlers of the peer's states and of the time-out run on the session
// queue; the channel's messages are put together into pictures on the session's pictures queue.
// The WebRTC stack's callbacks only post there. The attempt is shared by those handlers and lives
// as long as one of them may still run.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/timer.h"
#include "p2p/peer.h"
#include "session/attempt_observer.h"
#include "session/controller.h"
#include "session/picture_receiver.h"
#include "session/viewer_video.h"
#include "signaling/client.h"

namespace session {

class outboundAttempt : public std::enable_shared_from_this<outboundAttempt> {
 public:
  // `remote` normalised, `code` trimmed and valid (may be empty), `client` the signaling client
  // of the moment the attempt was asked for; `observer` is never null.
  outboundAttempt(controller& c, std::string remote, std::string code, bool remember,
                  std::shared_ptr<attemptObserver> observer,
                  std::shared_ptr<signaling::Client> client);

  // The attempt's steps up to the offer being out.
  void Run();

 private:
  p2p::PeerCallbacks callbacks();
  void watchControlChannel(const std::shared_ptr<p2p::DataChannel>& dc);
  // On the session queue, once the channel is open.
  void startVideo(const std::shared_ptr<p2p::DataChannel>& dc);
  // A picture of the video track, on the decoding thread.
  void onVideoPicture(screen::RGBAImage picture);
  std::shared_ptr<viewerVideo> video() const;
  void onConnected();
  void onDisconnected();
  void onTimeout();
  void stopTimer();
  // On the pictures queue, one message at a time.
  void onMessage(const std::string& msg, std::chrono::steady_clock::time_point arrived);

  controller& c_;
  const std::string remote_;
  const std::string code_;
  const bool remember_;
  const std::shared_ptr<attemptObserver> observer_;
  const std::shared_ptr<signaling::Client> client_;
  peerHolder peer_;
  std::atomic<bool> connected_{false};  // the peer connection is in the connected state

  std::mutex timerMu_;
  std::optional<base::TimerService::Id> timer_;  // the 45-second limit, once the offer is out

  // The pictures queue only.
  pictureReceiver pictures_;
  bool firstPicture_ = true;

  mutable std::mutex videoMu_;  // guards video_ and previewAt_
  std::shared_ptr<viewerVideo> video_;
  std::chrono::steady_clock::time_point previewAt_{};  // the recent strip's last video picture
};

}  // namespace session
