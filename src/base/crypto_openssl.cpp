/*
 * Computes SHA-256 and HMAC-SHA-256 into a fixed 32-byte Digest with OpenSSL's one-shot calls, and
 * fills caller buffers from OpenSSL's random source.
 */
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "base/crypto.h"

namespace base {

Digest Sha256(std::string_view data) {
  Digest d{};
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d.data());
  return d;
}

Digest HmacSha256(std::string_view key, std::string_view data) {
  Digest d{};
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), int(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), d.data(), &len);
  return d;
}

Status RandomBytes(void* out, size_t n) {
  // A zero-length request succeeds without calling the random source or touching `out`.
  if (n == 0) return {};
  if (RAND_bytes(static_cast<unsigned char*>(out), int(n)) != 1) {
    return Fail("crypto/rand: random source failed");
  }
  return {};
}

}  // namespace base
