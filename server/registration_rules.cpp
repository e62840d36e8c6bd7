/*
 * Implements the registration rules: the shape checks for peer IDs and owner proofs, the hex
 * SHA-256 digest a proof is bound as, the verdict from liveness, binding and takeover policy, and
 * the client and log texts for each refusal. Decide makes every verdict; both text functions
 * return empty for kAccept.
 */
#include "registration_rules.h"

#include <algorithm>

#include "base/crypto.h"

namespace signal_server {

// Exactly nine bytes, each '0' to '9'; ten digits or "12345678a" fail.
bool IsPeerNumber(std::string_view id) {
  return id.size() == 9 &&
         std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool AcceptablePeerID(std::string_view id, bool allow_any) {
  if (!allow_any) return IsPeerNumber(id);
  // Bytes at or above 0x80 pass, so multi-byte UTF-8 IDs are accepted within the 64-byte limit.
  constexpr size_t kMaxBytes = 64;
  // Control characters would also forge lines in the server's log.
  return !id.empty() && id.size() <= kMaxBytes && std::none_of(id.begin(), id.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

bool AcceptableOwnerProof(std::string_view proof) {
  constexpr size_t kMaxBytes = 128;
  // Allows 0x21 to 0x7E, printable ASCII without the space. So 128 '~' pass and 129 bytes fail.
  return !proof.empty() && proof.size() <= kMaxBytes &&
         std::all_of(proof.begin(), proof.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

std::string OwnerProofDigest(std::string_view proof) {
  // An empty proof gives an empty digest, which Decide reads as "no proof sent".
  if (proof.empty()) return {};
  return base::HexEncode(base::Sha256(proof));
}

Verdict Decide(bool live, const std::optional<std::string>& binding, std::string_view proof_digest,
               bool allow_takeover) {
  // A binding overrides liveness and allow_takeover: the matching proof is accepted even against a
  // live connection, and the takeover flag never replaces the proof. The constant-time compare
  // keeps timing independent of where the digests differ.
  if (binding) {
    if (proof_digest.empty()) return Verdict::kNeedProof;
    if (!base::ConstantTimeEqual(proof_digest, *binding)) return Verdict::kWrongProof;
    return Verdict::kAccept;
  }
  // Unbound numbers are refused only when live and takeover is off.
  if (live && !allow_takeover) return Verdict::kBusy;
  return Verdict::kAccept;
}

std::string RefusalText(Verdict v, const std::string& number) {
  switch (v) {
    case Verdict::kBusy:
      return "регистрация отклонена: номер " + number + " уже подключён";
    case Verdict::kNeedProof:
      return "регистрация отклонена: номер " + number +
             " защищён подтверждением владельца (ownerProof)";
    case Verdict::kWrongProof:
      return "регистрация отклонена: неверный ownerProof для номера " + number;
    case Verdict::kAccept:
      break;
  }
  return {};
}

std::string RefusalLogText(Verdict v) {
  switch (v) {
    case Verdict::kBusy:
      return "the number is registered by a live connection";
    case Verdict::kNeedProof:
      return "the number is bound to an owner proof and none was sent";
    case Verdict::kWrongProof:
      return "the owner proof does not match the one bound to the number";
    case Verdict::kAccept:
      break;
  }
  return {};
}

}  // namespace signal_server
