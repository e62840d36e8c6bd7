// The "control" data channel as the rest of the program sees it.
//
// The peer connection wraps the WebRTC stack's channel in this interface; framing, receivers and
// picture streams are written against it, so tests run them on a fake channel without a network.
//
// Back-pressure is event-driven: an implementation reports every fall of its buffered amount and
// every change of state (the stack's buffered-amount callback), and WaitBufferedAmountAtMost wakes
// on those reports. Nothing polls.
//
// Threads: Send, SendText, BufferedAmount, State, Label and Close may be called from any thread,
// also from inside a handler. Handlers run on the channel's own thread (the stack's signaling
// thread), one call at a time, and must not block: they hand long work to a queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace p2p {

enum class ReadyState { Connecting, Open, Closing, Closed };

// The most a receiver keeps of messages it has taken off a channel and not handled yet (counted
// with base::kQueuedMessageOverhead per message). A peer that sends faster than the receiver
// handles its messages is cut off there: the receiver closes the connection and logs why.
inline constexpr size_t kMaxInboxBytes = size_t(16) << 20;

// "connecting", "open", "closing", "closed".
std::string_view ReadyStateName(ReadyState s);

struct DataChannelMessage {
  // Valid only during the handler call; a handler that keeps the bytes copies them.
  std::string_view data;
  // False for a text message: an extension message (p2p/extension_channel.h); copies of the
  // original program send none and ignore those they get.
  bool binary = true;
};

class DataChannel {
 public:
  using OpenHandler = std::function<void()>;
  using MessageHandler = std::function<void(const DataChannelMessage&)>;

  virtual ~DataChannel() = default;

  virtual std::string Label() const = 0;

  // Queues one binary message. Fails when the channel refuses it (not open, or its own queue is
  // full): the message is then not sent.
  virtual base::Status Send(std::string_view data) = 0;
  // Queues one text message (UTF-8), under the same rules. Only extension messages travel as text.
  virtual base::Status SendText(std::string_view text) = 0;

  // Bytes queued on the channel and not yet handed to the transport.
  virtual uint64_t BufferedAmount() const = 0;
  // How much the transport under the channel takes at once into a send buffer of its own, which
  // BufferedAmount does not count, whether or not the link carries it yet. 0: none (the channel's
  // queue is all there is).
  virtual uint64_t TransportBufferBytes() const { return 0; }

  virtual ReadyState State() const = 0;

  // Runs `fn` once, when the channel is open; if it is open already, `fn` runs soon after on the
  // channel's thread. Replaces a handler that has not run yet.
  virtual void OnOpen(OpenHandler fn) = 0;

  // Runs `fn` for every message, in order. Messages that arrived before a handler was set are
  // kept and delivered to it first, so none is lost between opening and registering.
  virtual void OnMessage(MessageHandler fn) = 0;

  virtual void Close() = 0;

  // Blocks until at most `threshold` bytes are buffered or the channel is closing or closed
  // (true), or until `deadline` (false). Woken by the channel's reports, never by polling. A
  // sender that paces itself by the link waits with threshold 0 to learn that what it sent has
  // left. Not on the channel's own thread, which delivers the reports.
  bool WaitBufferedAmountAtMost(uint64_t threshold, std::chrono::steady_clock::time_point deadline);

  // The same without blocking, for a sender that must not hold its thread while a payload drains:
  // `fn` runs once, on the channel's thread, at the first report that the buffered amount fell to
  // at most `threshold` or that the state changed (a closing channel drains no more; the owner
  // reads the state). Returns false, keeping nothing, when the amount is at most `threshold`
  // already or the channel is closing or closed: the caller goes on at once. Exactly one of the
  // two happens. `fn` must not block and may outlive the caller's interest (hold it weakly). Not on
  // the channel's own thread.
  bool WatchBufferedAmountAtMost(uint64_t threshold, std::function<void()> fn);

 protected:
  // Implementations call these on the channel's thread: the buffered amount fell to `amount`; the
  // state changed. A fall wakes only the waiters it satisfies, so a stream of small falls above a
  // sender's threshold costs no wake-ups.
  void ReportBufferedAmount(uint64_t amount);
  void ReportStateChange();

 private:
  void Wake();

  std::mutex reports_mu_;
  std::condition_variable reports_cv_;
  uint64_t reports_ = 0;
  std::multiset<uint64_t> waiting_for_;  // the thresholds of the waiting senders
  struct Watch {
    uint64_t id;
    uint64_t threshold;
    std::function<void()> fn;
  };
  std::vector<Watch> watches_;
  uint64_t next_watch_ = 0;
};

}  // namespace p2p
