// The hand-over of data channels opened by the remote side, from the WebRTC stack's handler to
// the host's screen sender. Room for two channels: the sender takes the first, later ones wait
// and are never used, and one more than that is dropped by the offering side.
//
// TryPush runs on the stack's thread and never waits; Pop runs on the sender's waiting task.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>

#include "base/remote_text.h"
#include "p2p/data_channel.h"

namespace p2p {

class RemoteChannelQueue {
 public:
  static constexpr size_t kCapacity = 2;

  // False (the channel is not kept) when the queue is full.
  bool TryPush(std::shared_ptr<DataChannel> dc);

  enum class PopEnd { Got, Stopped, TimedOut };
  struct Popped {
    PopEnd end = PopEnd::TimedOut;
    std::shared_ptr<DataChannel> channel;  // set with Got
  };
  // Waits for the next channel until `stop` is requested or `timeout` passes.
  Popped Pop(std::stop_token stop, std::chrono::steady_clock::duration timeout);

  size_t Size() const;

  // Logs "OnDataChannel: лишний канал, игнор" for a channel that was not kept, at most 3 times a
  // minute (a peer that opens channel after channel gets no more). Any thread.
  void LogRefused();

 private:
  base::LogRateLimiter refused_log_{3, std::chrono::minutes(1)};
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::deque<std::shared_ptr<DataChannel>> channels_;
};

// What the answering peer does with each channel the remote side opens: offers it to the queue
// without waiting; when the queue is full the channel is dropped (neither used nor closed) with
// the log line "OnDataChannel: лишний канал, игнор".
void OfferRemoteChannel(RemoteChannelQueue& queue, std::shared_ptr<DataChannel> dc);

}  // namespace p2p
