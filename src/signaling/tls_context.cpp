/*
 * Builds the OpenSSL client context for signaling connections and prepares each connection before
 * its handshake. A pinned context replaces chain verification with VerifyPinned, which hands the
 * leaf to TLSConfig. A refusal is written into a per-connection optional that Prepare registered
 * on the SSL object, and TLSHandshakeError later returns that error instead of OpenSSL's generic
 * one. Without a pin, the system trust store and a host name or IP check set in Prepare decide.
 */
#include "signaling/tls_context.h"

#include <openssl/x509_vfy.h>

#include <string>
#include <vector>

namespace signaling::detail {
namespace {

namespace ssl = boost::asio::ssl;

// The per-connection slot (an std::optional<base::Error>) where the pin check reports.
int PinFailureSlot() {
  // A function-local static, so the index is allocated once on first use and every connection
  // shares it.
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

std::string DER(X509* cert) {
  int n = i2d_X509(cert, nullptr);
  if (n <= 0) return {};
  std::string out(size_t(n), '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  i2d_X509(cert, &p);
  return out;
}

// Runs instead of OpenSSL's chain verification on every handshake of a pinned context.
int VerifyPinned(X509_STORE_CTX* store, void* arg) {
  const auto* pin = static_cast<const TLSConfig*>(arg);
  std::vector<std::string> presented;
  // Only the leaf is passed on, because the pin check looks at the first certificate alone. With
  // no leaf the list stays empty and the check reports ErrNoServerCertificate.
  if (X509* leaf = X509_STORE_CTX_get0_cert(store)) presented.push_back(DER(leaf));
  std::vector<std::string_view> chain(presented.begin(), presented.end());
  auto verdict = pin->VerifyServerCertificates(chain);
  if (verdict) return 1;
  auto* ssl_conn =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  if (ssl_conn != nullptr) {
    auto* slot =
        static_cast<std::optional<base::Error>*>(SSL_get_ex_data(ssl_conn, PinFailureSlot()));
    if (slot != nullptr) *slot = verdict.error();
  }
  // Returning 0 fails the handshake, and the error code marks it as a refusal by the application.
  X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

}  // namespace

base::Result<std::shared_ptr<ClientTLS>> ClientTLS::Make(std::shared_ptr<const TLSConfig> pin) {
  try {
    ssl::context ctx(ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(ctx.native_handle(), TLS1_2_VERSION);
    ctx.set_verify_mode(ssl::verify_peer);
    if (pin) {
      SSL_CTX_set_cert_verify_callback(ctx.native_handle(), VerifyPinned,
                                       const_cast<TLSConfig*>(pin.get()));
    } else {
      ctx.set_default_verify_paths();
    }
    return std::shared_ptr<ClientTLS>(new ClientTLS(std::move(pin), std::move(ctx)));
  } catch (const std::exception& e) {
    return base::Failf("tls: {}", e.what());
  }
}

base::Status ClientTLS::Prepare(SSL* ssl_conn, const Endpoint& ep,
                                std::optional<base::Error>* pin_failure) const {
  // Registered on every connection; the slot is written only when a pinned check refuses the
  // server.
  SSL_set_ex_data(ssl_conn, PinFailureSlot(), pin_failure);
  if (!ep.host_is_ip && SSL_set_tlsext_host_name(ssl_conn, ep.host.c_str()) != 1) {
    return base::Failf("tls: cannot set server name {}", ep.host);
  }
  // With a pin the server name is not checked, so the pinned certificate is accepted whatever name
  // it carries.
  if (pin_) return {};
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_conn);
  int ok = ep.host_is_ip ? X509_VERIFY_PARAM_set1_ip_asc(param, ep.host.c_str())
                         : X509_VERIFY_PARAM_set1_host(param, ep.host.c_str(), ep.host.size());
  if (ok != 1) return base::Failf("tls: cannot check the server name {}", ep.host);
  return {};
}

base::Error TLSHandshakeError(const boost::system::error_code& ec,
                              const std::optional<base::Error>& pin_failure) {
  if (pin_failure) return *pin_failure;
  return base::Error("tls: " + ec.message());
}

}  // namespace signaling::detail
