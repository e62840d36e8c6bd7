// Pinning the signaling server's certificate: the configuration may name the server's leaf
// certificate by the SHA-256 of its DER form ("signalingTlsPinSha256"). With a pin, TLS
// connections to the server (the WebSocket and the presence requests) accept exactly that
// certificate — self-signed, expired or issued for another name alike — and nothing else, over
// TLS 1.2 or newer.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "base/crypto.h"
#include "base/error.h"

namespace signaling {

// The handshake failures of a pinned connection. Connection errors wrap them, so callers can
// recognise them with Error::Is.
extern const base::Error ErrNoServerCertificate;  // "нет сертификата сервера"
extern const base::Error ErrPinMismatch;  // "несовпадение отпечатка TLS (pin)"

// TLS settings for a pinned server. Immutable; shared by every connection made with it, and its
// check may run in several handshakes at once.
class TLSConfig {
 public:
  explicit TLSConfig(const base::Digest& pin) : pin_(pin) {}

  const base::Digest& pin() const { return pin_; }

  // The check made on every handshake instead of the ordinary certificate verification:
  // `der_chain` holds the certificates the server presented, leaf first. The leaf's SHA-256 is
  // compared with the pin in constant time.
  base::Status VerifyServerCertificates(const std::vector<std::string_view>& der_chain) const;

 private:
  base::Digest pin_;
};

// Settings from the configured pin: nullptr (and no error) when the pin is empty after trimming;
// an error when it is not 64 hexadecimal digits.
base::Result<std::shared_ptr<const TLSConfig>> TLSConfigForCertPin(std::string_view pin);

}  // namespace signaling
