// The channels a viewer opens, as its host object takes them: the first is the connection's
// "control" channel; later ones wait, two at most, and are never used; one more than that is
// dropped (neither used nor closed) with the log line "OnDataChannel: лишний канал, игнор" (at
// most 3 times a minute: a peer that opens channel after channel gets no more). Once
// the host stops waiting for the first (45 s without one, or the connection ended), every channel
// waits or is dropped the same way.
//
// Offer runs on the WebRTC stack's thread and never waits; StopWaiting on any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "base/remote_text.h"
#include "p2p/data_channel.h"

namespace host {

class ChannelIntake {
 public:
  static constexpr size_t kCapacity = 2;

  // The channel the host uses, or null when `dc` was kept waiting or dropped.
  std::shared_ptr<p2p::DataChannel> Offer(std::shared_ptr<p2p::DataChannel> dc);
  // Takes no channel from now on; true when none had been taken (the host gave up waiting).
  bool StopWaiting();
  size_t Waiting() const;

 private:
  base::LogRateLimiter refused_log_{3, std::chrono::minutes(1)};
  mutable std::mutex mu_;
  bool taking_ = true;  // no channel taken and still waiting for one
  std::deque<std::shared_ptr<p2p::DataChannel>> waiting_;
};

}  // namespace host
