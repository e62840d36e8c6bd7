// A data channel without a network, for tests of framing, receivers, file transfer and screen
// senders.
//
// Alone, it records what is sent (binary and text messages apart) and lets the test deliver
// messages: Deliver runs the message handler on the calling thread, which then plays the stack's
// thread. Two fakes joined with Connect pass each other's sends on, delivered in order on a thread
// of the receiving fake's own, as the stack would. The open handler runs on the thread that opens
// the channel (SetState), or at once inside OnOpen when the channel is open already.
//
// Test controls (buffered amount, refusing sends, state) may be used from any thread; changing the
// buffered amount or the state reports it, as the stack's callbacks do.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/serial_executor.h"
#include "p2p/data_channel.h"

namespace testsupport {

class FakeDataChannel : public p2p::DataChannel {
 public:
  explicit FakeDataChannel(p2p::ReadyState initial = p2p::ReadyState::Open,
                           std::string label = "control");
  ~FakeDataChannel() override;

  // p2p::DataChannel
  std::string Label() const override { return label_; }
  base::Status Send(std::string_view data) override;
  base::Status SendText(std::string_view text) override;
  uint64_t BufferedAmount() const override;
  p2p::ReadyState State() const override;
  void OnOpen(OpenHandler fn) override;
  void OnMessage(MessageHandler fn) override;
  void Close() override;

  // Every binary message sent so far, in order.
  std::vector<std::string> Sent() const;
  // Every text message sent so far, in order.
  std::vector<std::string> SentText() const;
  bool WaitForSentText(size_t n, std::chrono::milliseconds timeout) const;
  size_t SentCount() const;
  // Waits until at least `n` messages were sent; false after `timeout`.
  bool WaitForSent(size_t n, std::chrono::milliseconds timeout) const;
  void ClearSent();  // both kinds

  // The buffered amount from now on (a fall is reported to waiting senders).
  void SetBufferedAmount(uint64_t amount);
  // Every accepted send sets the buffered amount to `amount` (a queue that fills up); nothing
  // resets it but SetBufferedAmount.
  void SetBufferedAmountAfterSend(uint64_t amount);
  size_t BufferedAmountQueries() const;
  // A queue the test drains at the rate it likes: from now on every accepted send adds its size to
  // the buffered amount, and Drain takes bytes off it (each call reports the fall, as the stack
  // does when messages leave for the transport). Returns the bytes taken.
  void QueueSends();
  uint64_t Drain(uint64_t bytes);

  // Sends (of either kind) after the first `n` successful ones fail with "fake: send refused" and
  // are not recorded.
  void RefuseSendsAfter(size_t n);

  // Changes the ready state; becoming open runs the open handler once.
  void SetState(p2p::ReadyState s);

  // Hands one received message to the message handler on this thread, or keeps it until a handler
  // is set.
  void Deliver(std::string_view data, bool binary = true);

  // Joins two fakes: what one sends, the other receives on its delivery thread.
  static void Connect(const std::shared_ptr<FakeDataChannel>& a,
                      const std::shared_ptr<FakeDataChannel>& b);

 private:
  void Receive(std::string data, bool binary);  // from the joined fake
  base::Status Accept(std::string_view data, bool binary);

  const std::string label_;
  mutable std::mutex mu_;
  mutable std::condition_variable sent_cv_;
  p2p::ReadyState state_;
  std::vector<std::string> sent_;
  std::vector<std::string> sent_text_;
  uint64_t buffered_ = 0;
  std::optional<uint64_t> buffered_after_send_;
  bool queue_sends_ = false;
  mutable size_t buffered_queries_ = 0;
  size_t refuse_after_ = SIZE_MAX;
  size_t accepted_ = 0;
  OpenHandler on_open_;
  MessageHandler on_message_;
  std::deque<std::pair<std::string, bool>> early_;  // received before a handler was set
  std::mutex deliver_mu_;                           // one handler call at a time
  std::weak_ptr<FakeDataChannel> peer_;
  std::unique_ptr<base::SerialExecutor> delivery_;  // set by Connect
};

}  // namespace testsupport
