#include "signaling/owner_proof.h"

#include "base/crypto.h"
#include "base/utf8.h"

namespace signaling {

std::string OwnerProof(std::string_view secret, std::string_view peerID) {
  if (secret.empty()) return {};
  // The label keeps the proof apart from any other use of the same secret.
  std::string data = "velmira owner proof v1\n";
  data += base::TrimSpace(peerID);
  return base::HexEncode(base::HmacSha256(secret, data));
}

}  // namespace signaling
