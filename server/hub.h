// The protocol of the signaling server, apart from any I/O: registration, routing of "offer",
// "answer" and "ice" to the connection registered under "target", and presence.
//
// Rules:
//  - A connection's first message must be "register" with an acceptable "peerId" (nine ASCII
//    digits; with allow_any_number, 1 to 64 bytes without control characters); anything else
//    first is refused with an "error" and the connection closed.
//  - With a register secret, "register" must carry payload "registerToken" equal to
//    RegisterToken(peerId, secret), compared in constant time; otherwise "error" and close.
//  - Ownership and takeover follow registration_rules.h: the payload member "ownerProof" binds
//    the number to its owner; a refused newcomer gets an "error" and is closed, the live
//    connection stays. An accepted newcomer that takes the number over: the older connection
//    gets an "error" and is closed.
//  - Forwarded messages carry the sender's registered number as "peerId", whatever the sender
//    wrote, so no client can speak under another's number. A target that is not connected gets
//    an "error" back to the sender.
//  - Texts that are not messages and unknown types get an "error"; the connection stays.
//
// With a Directory (shared mode, several nodes) registrations, routing and presence also reach
// the other nodes; while the directory is down the hub works with what this node knows.
//
// Thread-safe: connections call in from their own strands, the directory from its strand; the
// registry has one lock, never held while calling into a connection or the directory.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "directory.h"
#include "owner_bindings.h"

namespace signal_server {

// What one connection knows of its own registration. Kept by the connection and touched only on
// its strand (the hub reaches it through Peer::Settle).
struct Registration {
  std::string number;  // empty until registered
  uint64_t generation = 0;
};

// One client connection as the hub sees it. Every operation may be called from any thread and
// must not block.
class Peer {
 public:
  enum class CloseWhy { kRefused, kReplaced, kShutdown };

  virtual ~Peer() = default;
  // Queues one text message.
  virtual void Send(std::string text) = 0;
  // Sends what is queued, then closes the connection.
  virtual void Close(CloseWhy why) = 0;
  // After OnMessage returned false: runs `settle` with the connection's registration on its
  // strand, then reads the next message.
  virtual void Settle(std::function<void(Registration&)> settle) = 0;
  // The remote address, for log lines.
  virtual const std::string& Name() const = 0;
};

struct HubOptions {
  std::string register_secret;
  bool allow_any_number = false;
  bool allow_takeover = false;
  std::chrono::seconds owner_proof_ttl{std::chrono::hours(24 * 30)};
};

class Hub {
 public:
  explicit Hub(HubOptions options);

  // Shared mode; set before any connection comes. The directory outlives the hub's traffic.
  void SetDirectory(Directory* directory) { directory_ = directory; }

  // One message from `from`, whose registration is `reg`. Returns true when the next message may
  // be read at once; false when the verdict on a "register" waits for the directory, and
  // from->Settle continues (the connection reads nothing meanwhile, so its messages keep order).
  bool OnMessage(const std::shared_ptr<Peer>& from, Registration& reg, std::string_view text);
  // The connection has ended; its registration, if still its own, goes.
  void OnClosed(const Peer* from, const Registration& reg);

  // Whether `peer_id` is registered on this node, or (shared mode) on any; `done` may run on
  // another thread.
  void Online(const std::string& peer_id, std::function<void(bool)> done) const;
  bool OnlineHere(const std::string& peer_id) const;
  // Registrations held by this node.
  size_t Registered() const;
  bool AcceptablePeerID(std::string_view id) const;

  // From the directory: a message routed here by another node; the registration of `generation`
  // lost its number to another connection (close it).
  void DeliverHere(const std::string& target, std::string text);
  void Displace(const std::string& number, uint64_t generation);
  struct Held {
    std::string number;
    uint64_t generation;
    std::string proof_digest;
  };
  // The registrations this node holds, for the directory's refreshes.
  std::vector<Held> HeldHere() const;

 private:
  struct Entry {
    std::weak_ptr<Peer> peer;
    uint64_t generation = 0;
    std::string proof_digest;
  };

  bool Register(const std::shared_ptr<Peer>& from, Registration& reg, const std::string& id,
                const std::string& token, const std::string& proof);
  Verdict DecideHere(const std::shared_ptr<Peer>& from, const std::string& id, uint64_t generation,
                     const std::string& digest);
  void Install(const std::shared_ptr<Peer>& from, const std::string& id, uint64_t generation,
               const std::string& digest);
  void Refuse(const std::shared_ptr<Peer>& from, const std::string& id, Verdict v);
  void Forward(const std::shared_ptr<Peer>& from, const std::string& target,
               std::string text_for_target);
  std::shared_ptr<Peer> Find(const std::string& peer_id) const;

  const HubOptions options_;
  Directory* directory_ = nullptr;
  OwnerBindings bindings_;
  std::atomic<uint64_t> next_generation_{1};
  mutable std::mutex mu_;
  std::unordered_map<std::string, Entry> peers_;
};

// The "error" message with `text`.
std::string ErrorMessage(std::string_view text);

}  // namespace signal_server
