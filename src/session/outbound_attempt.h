// One outbound connection attempt, and the connection it becomes: the offering peer with its
// "control" channel, the offer, the 45-second limit, the pictures that arrive, the input sent and
// what changes when the connection comes up, is interrupted or goes down. An observer (the
// connection test) is told every step.
// Between two copies the pictures may come as a video track instead (viewer_video.h), once the
// channel is open; while it shows, pictures on the channel are dropped.
//
// The session holds one attempt at a time (controller::beginOutbound): a newer attempt ends this
// one first, and an attempt that is no longer the session's changes nothing any more — a late
// report of its peer neither takes control nor clears what a newer attempt set up, and its last
// pictures are dropped.
//
// Threads: Run and the handlers of the peer's states, of the channel opening and of the time-out
// run on the session queue; the channel's messages are put together into pictures on the
// session's pictures queue; sendInput is called on the UI thread. The WebRTC stack's callbacks
// only post. The attempt is shared by those handlers and lives as long as one of them may still
// run.
//
// The pictures queue holds at most p2p::kMaxInboxBytes of this attempt's messages: a host that
// sends faster than they are put together overruns it, and the connection is then ended (as by
// "Отключиться") with a log line.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/byte_budget.h"
#include "base/timer.h"
#include "p2p/peer.h"
#include "session/attempt_observer.h"
#include "session/connection_states.h"
#include "session/controller.h"
#include "session/picture_receiver.h"
#include "session/viewer_video.h"
#include "session/viewer_extensions.h"
#include "signaling/client.h"

namespace session {

class outboundAttempt : public std::enable_shared_from_this<outboundAttempt> {
 public:
  // Input events held while the channel opens: a person clicking at once after "connected" loses
  // nothing, and a channel that never opens holds no more than this.
  static constexpr size_t kHeldInput = 64;

  // `remote` normalised, `code` trimmed and valid (may be empty), `client` the signaling client
  // of the moment the attempt was asked for; `observer` is never null.
  outboundAttempt(controller& c, std::string remote, std::string code, bool remember,
                  std::shared_ptr<attemptObserver> observer,
                  std::shared_ptr<signaling::Client> client);

  // The attempt's steps up to the offer being out.
  void Run();

  const std::string& remote() const { return remote_; }
  // The attempt's peer once it exists (weak: the session's table owns it).
  std::weak_ptr<p2p::Peer> peer() const { return peer_.Get(); }

  // One "INP1" message for the remote computer: sent when the channel is open; held (at most
  // kHeldInput, in order) while it is still opening and sent as soon as it is open; dropped when
  // the channel has closed. Any thread but the stack's.
  void sendInput(std::string msg);

 private:
  p2p::PeerCallbacks callbacks();
  void watchControlChannel(const std::shared_ptr<p2p::DataChannel>& dc);
  void onChannelOpen(const std::shared_ptr<p2p::DataChannel>& dc, bool was_open);
  // On the session queue, once the channel is open.
  void startVideo();
  // A picture of the video track, on the decoding thread.
  void onVideoPicture(screen::RGBAImage picture);
  std::shared_ptr<viewerVideo> video() const;
  void onConnected();
  void onResumed();
  void onEnded();
  void onTimeout();
  void stopTimer();
  bool channelClosed() const;
  // On the pictures queue, one message at a time.
  void onMessage(const std::string& msg, std::chrono::steady_clock::time_point arrived);

  controller& c_;
  const std::string remote_;
  const std::string code_;
  const bool remember_;
  const std::shared_ptr<attemptObserver> observer_;
  const std::shared_ptr<signaling::Client> client_;
  peerHolder peer_;
  std::shared_ptr<connectionStates> states_;  // made in Run, before the peer
  std::atomic<bool> connected_{false};        // the peer connection is (or was, in a blip) up
  std::string connectedStatus_;               // the session queue only

  std::mutex timerMu_;
  std::optional<base::TimerService::Id> timer_;  // the 45-second limit, once the offer is out

  // Made with the control channel and owned by the connection's table entry (it holds the
  // channel, whose handlers hold this attempt); fed on the pictures queue.
  std::weak_ptr<viewerExtensions> ext_;

  std::mutex inputMu_;       // held across a send, so held and later input keep their order
  bool inputFlows_ = false;  // the channel has opened and the held input went out
  std::deque<std::string> heldInput_;
  bool heldInputFull_ = false;

  // What the pictures queue holds of this attempt's messages.
  base::ByteBudget inbox_{p2p::kMaxInboxBytes};
  std::atomic<bool> overrun_{false};
  void onOverrun();

  // The pictures queue only.
  pictureReceiver pictures_;
  bool firstPicture_ = true;

  mutable std::mutex videoMu_;  // guards videoPort_, video_ and previewAt_
  std::shared_ptr<p2p::ExtensionPort> videoPort_;  // made with the control channel, for video
  std::shared_ptr<viewerVideo> video_;
  std::chrono::steady_clock::time_point previewAt_{};  // the recent strip's last video picture
};

}  // namespace session
