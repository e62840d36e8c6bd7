/*
 * Holds remote-opened channels in a mutex-guarded deque of at most kCapacity. TryPush fills it
 * without waiting, and Pop drains it first in, first out, waiting on a stop-aware condition
 * variable.
 */
#include "p2p/remote_channel_queue.h"

#include "base/log.h"

namespace p2p {

bool RemoteChannelQueue::TryPush(std::shared_ptr<DataChannel> dc) {
  {
    std::lock_guard lock(mu_);
    if (channels_.size() >= kCapacity) return false;
    channels_.push_back(std::move(dc));
  }
  // Notified after the lock is released, so the woken Pop does not immediately block on it.
  cv_.notify_one();
  return true;
}

RemoteChannelQueue::Popped RemoteChannelQueue::Pop(std::stop_token stop,
                                                   std::chrono::steady_clock::duration timeout) {
  std::unique_lock lock(mu_);
  bool got = cv_.wait_for(lock, stop, timeout, [this] { return !channels_.empty(); });
  // When a stop request and the timeout coincide, the result is reported as Stopped.
  if (!got) return {stop.stop_requested() ? PopEnd::Stopped : PopEnd::TimedOut, nullptr};
  Popped p{PopEnd::Got, std::move(channels_.front())};
  channels_.pop_front();
  return p;
}

size_t RemoteChannelQueue::Size() const {
  std::lock_guard lock(mu_);
  return channels_.size();
}

void RemoteChannelQueue::LogRefused() {
  refused_log_.Log("OnDataChannel", "OnDataChannel: лишний канал, игнор");
}

void OfferRemoteChannel(RemoteChannelQueue& queue, std::shared_ptr<DataChannel> dc) {
  if (!queue.TryPush(std::move(dc))) queue.LogRefused();
}

}  // namespace p2p
