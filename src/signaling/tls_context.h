// OpenSSL client contexts for connections to the signaling server. Internal to the signaling
// library.
#pragma once

#include <openssl/ssl.h>

#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>
#include <memory>
#include <optional>

#include "base/error.h"
#include "signaling/endpoint.h"
#include "signaling/tls_pin.h"

namespace signaling::detail {

// A client context, TLS 1.2 or newer. With a pin, the pin check replaces the ordinary certificate
// verification; without one, the system trust store and the host name decide. Shared by the
// connections made with it; it keeps the pin settings alive.
class ClientTLS {
 public:
  static base::Result<std::shared_ptr<ClientTLS>> Make(std::shared_ptr<const TLSConfig> pin);

  boost::asio::ssl::context& context() { return ctx_; }

  // Before the handshake of one connection: SNI for names, the host name check when not pinned,
  // and `pin_failure`, where the pin check leaves its error. `pin_failure` must outlive the
  // handshake.
  base::Status Prepare(SSL* ssl, const Endpoint& ep, std::optional<base::Error>* pin_failure) const;

 private:
  ClientTLS(std::shared_ptr<const TLSConfig> pin, boost::asio::ssl::context ctx)
      : pin_(std::move(pin)), ctx_(std::move(ctx)) {}

  std::shared_ptr<const TLSConfig> pin_;
  boost::asio::ssl::context ctx_;
};

// The error of a failed TLS handshake: the pin check's own error when it refused the server.
base::Error TLSHandshakeError(const boost::system::error_code& ec,
                              const std::optional<base::Error>& pin_failure);

}  // namespace signaling::detail
