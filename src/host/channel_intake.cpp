/*
 * Offer and StopWaiting share taking_ under one mutex, so at most one channel is taken, and only
 * while the host still waits; the waiting list stops at kCapacity.
 */
#include "host/channel_intake.h"

#include <utility>

#include "base/remote_text.h"

namespace host {

std::shared_ptr<p2p::DataChannel> ChannelIntake::Offer(std::shared_ptr<p2p::DataChannel> dc) {
  {
    std::lock_guard lock(mu_);
    if (taking_) {
      taking_ = false;
      return dc;
    }
    if (waiting_.size() < kCapacity) {
      waiting_.push_back(std::move(dc));
      return nullptr;
    }
  }
  // Logged after the lock is released, so mu_ is not held while logging; dc is only released, not
  // closed.
  refused_log_.Log("OnDataChannel", "OnDataChannel: лишний канал, игнор");
  return nullptr;
}

bool ChannelIntake::StopWaiting() {
  std::lock_guard lock(mu_);
  // True only on the first call, and only when Offer has not taken a channel before it.
  return std::exchange(taking_, false);
}

size_t ChannelIntake::Waiting() const {
  std::lock_guard lock(mu_);
  return waiting_.size();
}

}  // namespace host
