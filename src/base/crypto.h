// Hashes, MACs, encodings and randomness. Thread-safe.
//
// The hash, the MAC and the random source come from the platform: OpenSSL on Linux, the system's
// CNG (BCrypt) on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

using Digest = std::array<uint8_t, 32>;

Digest Sha256(std::string_view data);
Digest HmacSha256(std::string_view key, std::string_view data);
inline std::string_view AsBytes(const Digest& d) {
  return {reinterpret_cast<const char*>(d.data()), d.size()};
}

// Standard Base64 (A–Z a–z 0–9 + /) with "=" padding. Decoding requires the padding and rejects
// other characters, except that line feeds and carriage returns are skipped.
std::string Base64Encode(std::string_view data);
Result<std::string> Base64Decode(std::string_view text);

// Lower-case hexadecimal; decoding accepts either case.
std::string HexEncode(std::string_view data);
inline std::string HexEncode(const Digest& d) { return HexEncode(AsBytes(d)); }
Result<std::string> HexDecode(std::string_view text);

// Fills `out` from the operating system's cryptographic random source.
Status RandomBytes(void* out, size_t n);
// A uniform number in [0, n) without modulo bias; n > 0.
Result<uint64_t> RandomBelow(uint64_t n);

// Equal length and equal bytes, examining every byte whatever the first difference.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace base
