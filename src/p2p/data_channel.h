// The "control" data channel as the rest of the program sees it.
//
// The peer connection wraps the WebRTC stack's channel in this interface; framing, receivers and
// screen senders are written against it, so tests run them on a fake channel without a network.
//
// Threads: Send, BufferedAmount, State, Label and Close may be called from any thread, also from
// inside a handler. Handlers run on the channel's own thread (the stack's signaling thread), one
// call at a time, and must not block: they hand long work to a task of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace p2p {

enum class ReadyState { Connecting, Open, Closing, Closed };

// "connecting", "open", "closing", "closed".
std::string_view ReadyStateName(ReadyState s);

struct DataChannelMessage {
  // Valid only during the handler call; a handler that keeps the bytes copies them.
  std::string_view data;
  // False for a text message (the program sends none and ignores those it gets).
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

  // Bytes queued on the channel and not yet handed to the transport.
  virtual uint64_t BufferedAmount() const = 0;

  virtual ReadyState State() const = 0;

  // Runs `fn` once, when the channel is open; if it is open already, `fn` runs soon after on the
  // channel's thread. Replaces a handler that has not run yet.
  virtual void OnOpen(OpenHandler fn) = 0;

  // Runs `fn` for every message, in order. Messages that arrived before a handler was set are
  // kept and delivered to it first, so none is lost between opening and registering.
  virtual void OnMessage(MessageHandler fn) = 0;

  virtual void Close() = 0;
};

}  // namespace p2p
