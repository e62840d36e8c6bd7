/*
 * Builds and drives a Client. Dial checks the URL and the certificate pin, derives the WebSocket
 * endpoint and the HTTP base used for presence, opens the connection and writes "register". Every
 * public send goes through send, which encodes on the caller's thread and writes under writeMu_.
 * ReadLoop decodes each text and skips any that DecodeMessage rejects, while Close skips the lock.
 * Dial sets the connection, HTTP client and trimmed settings, and no shown code writes them
 * afterwards.
 */
#include "signaling/client.h"

#include "base/log.h"
#include "base/url.h"
#include "base/utf8.h"
#include "signaling/endpoint.h"
#include "signaling/register_token.h"
#include "signaling/ws_connection.h"

namespace signaling {

base::Result<std::unique_ptr<Client>> Client::Dial(
    std::stop_token stop, std::string_view signalingURL, std::string_view peerID,
    std::string_view presenceToken, std::string_view registerSecret, std::string_view tlsPin,
    std::string_view ownerProof) {
  std::string url(base::TrimSpace(signalingURL));
  if (url.empty()) return base::Fail("empty signaling URL");
  auto parsed = base::ParseURL(url);
  if (!parsed) return base::Fail(parsed.error());
  auto pin = TLSConfigForCertPin(tlsPin);
  if (!pin) return base::Fail(pin.error());
  if (*pin && parsed->scheme != "wss") {
    return base::Fail("signalingTlsPinSha256 имеет смысл только для wss://");
  }
  auto ep = detail::EndpointFromURL(*parsed, "ws", "wss");
  if (!ep) return base::Fail(ep.error());

  std::unique_ptr<Client> c(new Client());
  c->peerID_ = std::string(base::TrimSpace(peerID));
  // Presence uses the same server: ws maps to http and wss to https, with the path and query
  // dropped.
  c->httpBase_ = httpBaseFromSignalingURL(url);
  c->presenceToken_ = std::string(base::TrimSpace(presenceToken));
  c->registerSecret_ = std::string(base::TrimSpace(registerSecret));
  // The HTTP client is built from the same pin result as the WebSocket connection.
  auto http = detail::MakeHTTPClient(c->httpBase_, *pin);
  if (!http) return base::Fail(http.error());
  c->httpClient_ = std::move(*http);

  // The stop token moves into the dial here; the keep-alive settings are what close a connection
  // whose server stops answering.
  auto conn = detail::WsConnection::Open(std::move(stop), *ep, *pin, kHandshakeLimit,
                                         detail::KeepAlive{kPingInterval, kPongLimit, kWriteLimit});
  if (!conn) return base::Fail(conn.error());
  c->conn_ = std::move(*conn);

  std::map<std::string, std::string> payload;
  // An empty token leaves the key out rather than sending an empty value.
  if (std::string token = RegisterToken(c->peerID_, c->registerSecret_); !token.empty()) {
    payload[std::string(KeyRegisterToken)] = token;
  }
  if (!ownerProof.empty()) payload[std::string(KeyOwnerProof)] = std::string(ownerProof);
  // A failed register write closes the connection before returning, so a failed Dial leaves
  // nothing open.
  if (auto st = c->send(TypeRegister, c->peerID_, "", std::move(payload), ""); !st) {
    (void)c->conn_->CloseNow();
    return base::Fail(st.error());
  }
  return c;
}

Client::~Client() = default;

// Encoding happens before the lock, so only the socket write is serialized; holding writeMu_
// across Write keeps two messages from interleaving.
base::Status Client::send(std::string_view type, const std::string& peerID,
                          const std::string& target, std::map<std::string, std::string> payload,
                          const std::string& errorText) {
  SignalMessage m{std::string(type), peerID, target, std::move(payload), errorText};
  std::string text = EncodeMessage(m);
  std::lock_guard<std::mutex> lock(writeMu_);
  return conn_->Write(text);
}

base::Status Client::SendOffer(const std::string& target, const std::string& sdp,
                               const std::string& accessCode) {
  std::map<std::string, std::string> payload{{std::string(KeySDP), sdp}};
  // A code of only spaces trims to empty and is left out; " 12 " is sent as "12".
  if (std::string_view code = base::TrimSpace(accessCode); !code.empty()) {
    payload[std::string(KeyAccessCode)] = std::string(code);
  }
  return send(TypeOffer, peerID_, target, std::move(payload), "");
}

base::Status Client::SendAnswer(const std::string& target, const std::string& sdp) {
  return send(TypeAnswer, peerID_, target, {{std::string(KeySDP), sdp}}, "");
}

base::Status Client::SendICE(const std::string& target, const std::string& candidate) {
  return send(TypeICE, peerID_, target, {{std::string(KeyCandidate), candidate}}, "");
}

// A read error ends the loop for good, while a text DecodeMessage rejects is dropped and reading
// continues.
void Client::ReadLoop(std::stop_token stop, const Handler& handler) {
  while (!stop.stop_requested()) {
    auto text = conn_->Read();
    if (!text) {
      base::Log("signaling read error:", text.error());
      return;
    }
    std::optional<SignalMessage> m = DecodeMessage(*text);
    if (!m) continue;
    handler(*m);
  }
}

// Not under writeMu_: a write blocked on a stalled connection holds it, and closing the socket is
// what releases that write.
base::Status Client::Close() {
  return conn_->CloseNow();
}

// Each query opens its own HTTP connection, so it touches neither conn_ nor writeMu_.
base::Result<bool> Client::QueryPresence(std::string_view target) const {
  return detail::QueryPresenceWith(httpBase_, presenceToken_, httpClient_, target);
}

}  // namespace signaling
