// Hash, MAC and random source on Windows: CNG (bcrypt.dll), part of every supported system.
// clang-format off: bcrypt.h needs the types of windows.h before it.
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <cstdlib>

#include "base/crypto.h"

namespace base {
namespace {

BCRYPT_ALG_HANDLE OpenSha256(ULONG flags) {
  BCRYPT_ALG_HANDLE h = nullptr;
  if (BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, flags) < 0) return nullptr;
  return h;
}

// One provider each for the plain and the keyed hash, for the whole process: opening one is the
// costly step, and an open provider may be used from any thread. They are never closed.
BCRYPT_ALG_HANDLE Provider(bool hmac) {
  static const BCRYPT_ALG_HANDLE plain = OpenSha256(0);
  static const BCRYPT_ALG_HANDLE keyed = OpenSha256(BCRYPT_ALG_HANDLE_HMAC_FLAG);
  return hmac ? keyed : plain;
}

// SHA-256 of `data`, keyed with `key` when `hmac` is set. The digest cannot fail for a provider
// that opened; one that did not means the system itself is broken, and a wrong digest would sign
// or verify files wrongly, so the process stops.
Digest Hash(bool hmac, std::string_view key, std::string_view data) {
  Digest d{};
  BCRYPT_ALG_HANDLE alg = Provider(hmac);
  BCRYPT_HASH_HANDLE hash = nullptr;
  auto bytes = [](std::string_view s) {
    return reinterpret_cast<PUCHAR>(const_cast<char*>(s.data()));
  };
  bool ok = alg != nullptr && BCryptCreateHash(alg, &hash, nullptr, 0, hmac ? bytes(key) : nullptr,
                                               hmac ? ULONG(key.size()) : 0, 0) >= 0;
  // BCryptHashData takes at most 4 GiB a call.
  for (size_t done = 0; ok && done < data.size();) {
    ULONG n = ULONG(std::min<size_t>(data.size() - done, 1u << 30));
    ok = BCryptHashData(hash, bytes(data.substr(done, n)), n, 0) >= 0;
    done += n;
  }
  ok = ok && BCryptFinishHash(hash, d.data(), ULONG(d.size()), 0) >= 0;
  if (hash != nullptr) BCryptDestroyHash(hash);
  if (!ok) std::abort();
  return d;
}

}  // namespace

Digest Sha256(std::string_view data) {
  return Hash(false, {}, data);
}

Digest HmacSha256(std::string_view key, std::string_view data) {
  return Hash(true, key, data);
}

Status RandomBytes(void* out, size_t n) {
  auto* p = static_cast<PUCHAR>(out);
  while (n > 0) {
    ULONG chunk = ULONG(std::min<size_t>(n, 1u << 30));
    if (BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
      return Fail("crypto/rand: random source failed");
    }
    p += chunk;
    n -= chunk;
  }
  return {};
}

}  // namespace base
