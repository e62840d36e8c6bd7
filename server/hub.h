// The protocol of the signaling server, apart from any I/O: registration, routing of "offer",
// "answer" and "ice" to the connection registered under "target", and presence.
//
// Rules:
//  - A connection's first message must be "register" with a non-empty "peerId" (at most 64
//    bytes, no control characters); anything else first is refused with an "error" and the
//    connection closed.
//  - With a register secret, "register" must carry payload "registerToken" equal to
//    RegisterToken(peerId, secret), compared in constant time; otherwise "error" and close.
//  - A second registration of a number takes the number over: the older connection gets an
//    "error" and is closed.
//  - Forwarded messages carry the sender's registered number as "peerId", whatever the sender
//    wrote, so no client can speak under another's number. A target that is not connected gets
//    an "error" back to the sender.
//  - Texts that are not messages and unknown types get an "error"; the connection stays.
//
// Thread-safe: connections call in from their own strands; the registry has one lock, never held
// while calling into a connection.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace signal_server {

// One client connection as the hub sees it. Both operations may be called from any thread and
// must not block.
class Peer {
 public:
  enum class CloseWhy { kRefused, kReplaced, kShutdown };

  virtual ~Peer() = default;
  // Queues one text message.
  virtual void Send(std::string text) = 0;
  // Sends what is queued, then closes the connection.
  virtual void Close(CloseWhy why) = 0;
  // The remote address, for log lines.
  virtual const std::string& Name() const = 0;
};

class Hub {
 public:
  explicit Hub(std::string register_secret) : register_secret_(std::move(register_secret)) {}

  // One message from `from`. `registered` is that connection's registered number (empty before
  // "register"); the hub sets it. Called one message at a time per connection.
  void OnMessage(const std::shared_ptr<Peer>& from, std::string& registered, std::string_view text);
  // The connection has ended; its registration, if still its own, goes.
  void OnClosed(const Peer* from, const std::string& registered);

  bool Online(const std::string& peer_id) const;
  size_t Registered() const;

 private:
  void Register(const std::shared_ptr<Peer>& from, std::string& registered, const std::string& id,
                const std::string& token);
  void Forward(const std::shared_ptr<Peer>& from, const std::string& target,
               std::string text_for_target);
  std::shared_ptr<Peer> Find(const std::string& peer_id) const;

  const std::string register_secret_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::weak_ptr<Peer>> peers_;
};

// The "error" message with `text`.
std::string ErrorMessage(std::string_view text);

}  // namespace signal_server
