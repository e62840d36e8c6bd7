/*
 * Parses the configured pin into a SHA-256 digest and checks a server's leaf certificate against
 * it.
 */
#include "signaling/tls_pin.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace signaling {

const base::Error ErrNoServerCertificate("нет сертификата сервера");
const base::Error ErrPinMismatch("несовпадение отпечатка TLS (pin)");

base::Status TLSConfig::VerifyServerCertificates(
    const std::vector<std::string_view>& der_chain) const {
  if (der_chain.empty()) return base::Fail(ErrNoServerCertificate);
  base::Digest leaf = base::Sha256(der_chain.front());
  // The comparison takes the same time however many leading bytes match.
  if (!base::ConstantTimeEqual(base::AsBytes(leaf), base::AsBytes(pin_))) {
    return base::Fail(ErrPinMismatch);
  }
  return {};
}

base::Result<std::shared_ptr<const TLSConfig>> TLSConfigForCertPin(std::string_view pin) {
  // Lower-casing after trimming accepts upper-case or mixed-case hex with whitespace around it;
  // spaces or separators inside still fail to decode.
  std::string hex = base::ToLowerASCII(base::TrimSpace(pin));
  if (hex.empty()) return std::shared_ptr<const TLSConfig>();
  auto bytes = base::HexDecode(hex);
  // A wrong number of digits and a non-hex character both give this same message.
  if (!bytes || bytes->size() != base::Digest().size()) {
    return base::Fail(fmt::format(
        "signalingTlsPinSha256: ожидается {} hex-символов (SHA256 от DER leaf-сертификата)", 64));
  }
  base::Digest digest;
  std::copy(bytes->begin(), bytes->end(), digest.begin());
  return std::make_shared<const TLSConfig>(digest);
}

}  // namespace signaling
