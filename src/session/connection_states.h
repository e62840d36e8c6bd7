// What the session makes of one peer connection's state reports: when the connection came up,
// when it is only interrupted, and when it has ended.
//
// A few seconds without packets (a Wi-Fi hand-over, a router restarting) put the connection into
// `disconnected`, from which the WebRTC stack recovers on its own once packets flow again. Such a
// connection is kept for a grace period: back to `connected` within it, the session goes on;
// `failed`, `closed`, the grace period passing, or a control channel found closed (the far side
// ended the session; a blip leaves the channel open) end it. A connection that ends is reported
// once; later reports change nothing.
//
// Threads: Report and everything it calls (the handlers) run on the session queue, the strand
// given here; the grace timer posts there too. The object outlives its pending timer by itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/strand.h"
#include "base/timer.h"
#include "p2p/data_channel.h"
#include "p2p/peer_states.h"

namespace session {

class connectionStates : public std::enable_shared_from_this<connectionStates> {
 public:
  struct handlers {
    std::function<void()> connected;  // the connection came up
    std::function<void()> resumed;    // it is back within the grace period
    std::function<void()> ended;      // failed, closed, not back in time, or the far side gone
  };

  // `who` names the connection in the log lines (the remote number as the log shows it).
  // `channelClosed` tells whether the connection's control channel has closed; empty when the
  // connection has none to look at.
  static std::shared_ptr<connectionStates> Make(base::Strand& events, base::TimerService& timers,
                                                std::chrono::milliseconds grace, std::string who,
                                                handlers h,
                                                std::function<bool()> channelClosed = {});
  ~connectionStates();

  // A change of the peer connection's state (p2p::PeerCallbacks::OnPCState), in the stack's order.
  void Report(p2p::PeerConnectionState s);

  bool ended() const { return ended_; }

 private:
  connectionStates(base::Strand& events, base::TimerService& timers,
                   std::chrono::milliseconds grace, std::string who, handlers h,
                   std::function<bool()> channelClosed);
  void end();
  void graceOver(uint64_t interruption);
  void cancelTimer();
  bool farSideGone() const { return channelClosed_ && channelClosed_(); }

  base::Strand& events_;
  base::TimerService& timers_;
  const std::chrono::milliseconds grace_;
  const std::string who_;
  const handlers h_;
  const std::function<bool()> channelClosed_;

  bool up_ = false;           // connected at least once
  bool interrupted_ = false;  // in the grace period
  bool ended_ = false;
  uint64_t interruptions_ = 0;  // numbers the grace periods, so a late timer finds its own
  std::optional<base::TimerService::Id> timer_;
};

// On the answering side, the viewer's "control" channel as the peer hands it over, for the question
// whether the far side has closed it. The first channel of that label counts. Thread-safe.
class controlChannel {
 public:
  void Offer(const std::shared_ptr<p2p::DataChannel>& dc);
  // False while no channel has arrived.
  bool Closed() const;

 private:
  mutable std::mutex mu_;
  std::shared_ptr<p2p::DataChannel> dc_;
};

// Whether `dc` is closing or closed.
bool channelGone(const p2p::DataChannel& dc);

}  // namespace session
