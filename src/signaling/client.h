// The open connection of this installation to the signaling server.
//
// Calling order: Dial, then one thread runs ReadLoop while any thread may send, query presence or
// Close; Close also ends ReadLoop. A Client is not reused after Close (dial a new one), and the
// owner destroys it only after its ReadLoop has returned.
//
// Threads: Dial and ReadLoop block their caller. The sends are safe from any number of threads at
// once: each message is encoded on the caller's thread and written whole under the write lock, so
// two messages never interleave on the wire. QueryPresence takes no lock and may run on any
// thread, any number at once. Close may be called from any thread, also while ReadLoop waits or a
// send is blocked: it closes the socket without the write lock, so it never waits for a stalled
// write (which then fails).
//
// A dead server is noticed: the connection pings the server every kPingInterval; no pong within
// kPongLimit, or a write that does not finish within kWriteLimit, closes it, and ReadLoop ends
// with that reason, so the owner dials again.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/error.h"
#include "signaling/candidate_sender.h"
#include "signaling/message.h"
#include "signaling/presence.h"
#include "signaling/tls_pin.h"

namespace signaling {

namespace detail {
class WsConnection;
}

class Client final : public CandidateSender {
 public:
  // How long the connection (DNS, TCP, TLS and the WebSocket handshake together) may take.
  static constexpr std::chrono::seconds kHandshakeLimit{10};
  static constexpr std::chrono::seconds kPingInterval{20};
  static constexpr std::chrono::seconds kPongLimit{10};
  static constexpr std::chrono::seconds kWriteLimit{10};

  // Connects to `signalingURL` and registers as `peerID`; returns once the "register" message is
  // written (the server's verdict, if any, arrives later through ReadLoop). The values are those
  // of the configuration; `ownerProof` (owner_proof.h), when not empty, goes into the "register"
  // payload as "ownerProof". A stop request on `stop` aborts the dial. Nothing stays open on
  // failure.
  static base::Result<std::unique_ptr<Client>> Dial(
      std::stop_token stop, std::string_view signalingURL, std::string_view peerID,
      std::string_view presenceToken, std::string_view registerSecret, std::string_view tlsPin,
      std::string_view ownerProof = {});

  ~Client() override;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // "offer" to `target`; the access code, trimmed, goes along when not empty.
  base::Status SendOffer(const std::string& target, const std::string& sdp,
                         const std::string& accessCode);
  base::Status SendAnswer(const std::string& target, const std::string& sdp);
  base::Status SendICE(const std::string& target, const std::string& candidate) override;

  using Handler = std::function<void(const SignalMessage&)>;
  // Reads messages and hands each usable one to `handler`, on this thread, in arrival order, until
  // a read fails (logged once as "signaling read error: <text>") or `stop` is requested. The stop
  // request is looked at between messages; a read already waiting ends only with Close.
  void ReadLoop(std::stop_token stop, const Handler& handler);

  // Closes the network connection at once (no close handshake), also in the middle of a write,
  // which then fails.
  base::Status Close();

  // Whether `target` is connected to the server now (GET /presence). At most 5 seconds.
  base::Result<bool> QueryPresence(std::string_view target) const;

  const std::string& peerID() const { return peerID_; }

 private:
  Client() = default;

  base::Status send(std::string_view type, const std::string& peerID, const std::string& target,
                    std::map<std::string, std::string> payload, const std::string& errorText);

  std::unique_ptr<detail::WsConnection> conn_;
  std::string peerID_;
  std::mutex writeMu_;
  std::string httpBase_;
  std::string presenceToken_;
  std::string registerSecret_;
  detail::HTTPClient httpClient_;
};

}  // namespace signaling
