/*
 * Derives the register proof from the trimmed peer number and the trimmed secret.
 */
#include "signaling/register_token.h"

#include "base/crypto.h"
#include "base/utf8.h"

namespace signaling {

std::string RegisterToken(std::string_view peerID, std::string_view secret) {
  std::string_view key = base::TrimSpace(secret);
  // A blank secret yields the empty text instead of an HMAC keyed with an empty key.
  if (key.empty()) return {};
  return base::HexEncode(base::HmacSha256(key, base::TrimSpace(peerID)));
}

}  // namespace signaling
