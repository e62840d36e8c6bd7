/*
 * Base64 and hex encoding and decoding, a uniform random integer below a bound, and an
 * equal-length comparison that does not stop at the first differing byte. The decoders return a
 * Result whose error names the offset or the byte that failed. The encoders always pad Base64
 * output to a multiple of four characters.
 */
#include "base/crypto.h"

namespace base {
namespace {

tl::unexpected<Error> InvalidHexByte(char c) {
  // The bad byte is shown as U+ and four hex digits, then in quotes when it is printable ASCII,
  // otherwise as "(invalid)".
  return Failf("encoding/hex: invalid byte: U+{:04X} {}", unsigned(uint8_t(c)),
               c >= 0x20 && c < 0x7F ? fmt::format("'{}'", c) : std::string("(invalid)"));
}

}  // namespace

std::string Base64Encode(std::string_view data) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every 3 input bytes, and any 1 or 2 left over, become 4 characters, so 4 bytes reserve 8.
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  auto byte = [&](size_t k) { return uint32_t(uint8_t(data[k])); };
  for (; i + 3 <= data.size(); i += 3) {
    // Three bytes form a 24-bit value read out as four 6-bit indices, highest first. For example,
    // "Man" is 0x4D616E, which gives "TWFu".
    uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 0x3F];
  }
  size_t rest = data.size() - i;
  // One byte left over gives two characters and "=="; two bytes give three characters and "=".
  if (rest == 1) {
    uint32_t v = byte(i) << 16;
    out += kAlphabet[(v >> 18) & 0x3F];
    out += kAlphabet[(v >> 12) & 0x3F];
    out += "==";
  } else if (rest == 2) {
    uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8);
    out += kAlphabet[(v >> 18) & 0x3F];
    out += kAlphabet[(v >> 12) & 0x3F];
    out += kAlphabet[(v >> 6) & 0x3F];
    out += '=';
  }
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    // Line breaks are dropped before the length check, so wrapped input decodes. Any other byte
    // outside the alphabet, a space included, fails later.
    if (c != '\n' && c != '\r') clean += c;
  }
  if (clean.size() % 4 != 0) {
    // The offset reported is the start of the incomplete group, so 6 characters report byte 4.
    return Failf("illegal base64 data at input byte {}", clean.size() / 4 * 4);
  }
  std::string out;
  out.reserve(clean.size() / 4 * 3);
  for (size_t i = 0; i < clean.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = clean[i + size_t(k)];
      // Padding counts only in the last two positions of the last group. An "=" anywhere else
      // reaches value() and fails as -1.
      bool last_group = i + 4 == clean.size();
      if (c == '=' && last_group && k >= 2) {
        // Padding only at the end of the last group: "xx==" or "xxx=".
        if (k == 2 && clean[i + 3] != '=') return Failf("illegal base64 data at input byte {}", i + 2);
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return Failf("illegal base64 data at input byte {}", i + size_t(k));
      v[k] = value(c);
      if (v[k] < 0) return Failf("illegal base64 data at input byte {}", i + size_t(k));
    }
    // Padding positions count as zero. "TQ==" gives 0x4D0000, so only the top byte, 0x4D, is kept.
    uint32_t n = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    out += char((n >> 16) & 0xFF);
    if (pad < 2) out += char((n >> 8) & 0xFF);
    if (pad < 1) out += char(n & 0xFF);
  }
  return out;
}

std::string HexEncode(std::string_view data) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (char c : data) {
    // The high nibble comes first, in lowercase, so byte 0xA5 becomes "a5".
    out += kHex[uint8_t(c) >> 4];
    out += kHex[uint8_t(c) & 0xF];
  }
  return out;
}

Result<std::string> HexDecode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 2);
  size_t i = 0;
  // Each pair is checked high then low, so the first bad byte is the one reported. The loop stops
  // before a lone final character.
  for (; i + 1 < text.size(); i += 2) {
    int hi = value(text[i]);
    int lo = value(text[i + 1]);
    if (hi < 0) return InvalidHexByte(text[i]);
    if (lo < 0) return InvalidHexByte(text[i + 1]);
    out += char((hi << 4) | lo);
  }
  // With an odd length, a bad final digit is reported first; otherwise the error is the odd length
  // itself.
  if (text.size() % 2 == 1) {
    if (value(text[i]) < 0) return InvalidHexByte(text[i]);
    return Fail("encoding/hex: odd length hex string");
  }
  return out;
}

Result<uint64_t> RandomBelow(uint64_t n) {
  if (n == 0) return Fail("RandomBelow: n must be positive");
  // Reject draws from the incomplete last block so every value is equally likely.
  uint64_t limit = UINT64_MAX - (UINT64_MAX % n + 1) % n;
  for (;;) {
    uint64_t v = 0;
    // A failed random read ends the call with its error instead of drawing again.
    if (auto st = RandomBytes(&v, sizeof v); !st) return Fail(st.error());
    if (v <= limit) return v % n;
  }
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned diff = 0;
  // Every byte difference is ORed in without stopping early, so the loop always runs a.size()
  // times.
  for (size_t i = 0; i < a.size(); ++i) diff |= unsigned(uint8_t(a[i]) ^ uint8_t(b[i]));
  return diff == 0;
}

}  // namespace base
