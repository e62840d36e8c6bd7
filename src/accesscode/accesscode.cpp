/*
 * Checks codes by trimming and decoding them one code point at a time: each must be an ASCII digit
 * or Cyrillic, and at least one must be a Cyrillic capital. Makes codes by drawing six symbols
 * evenly from a 76-symbol alphabet, then overwriting one random position with a capital.
 */
#include "accesscode/accesscode.h"

#include <array>
#include <string_view>

#include "accesscode/cyrillic.h"
#include "base/crypto.h"
#include "base/utf8.h"

namespace accesscode {
namespace {

constexpr size_t kCodeLength = 6;

// The generator's alphabet: the upper-case Russian letters first (the forced capital is drawn from
// these 33), then the lower-case ones, then the digits.
constexpr std::u32string_view kAlphabet =
    U"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя0123456789";
// The first 33 entries of kAlphabet are the capitals, so a draw below 33 always gives one.
constexpr uint64_t kUpperCount = 33;
static_assert(kAlphabet.size() == 76);

bool IsASCIIDigit(char32_t r) {
  return r >= U'0' && r <= U'9';
}

}  // namespace

std::string Normalize(std::string_view text) {
  return base::TrimSpaceCopy(text);
}

bool IsValidHostCode(std::string_view text) {
  std::string_view code = base::TrimSpace(text);
  // Counting first rejects the wrong length before any decoding, e.g. "Ж1234" has 5 code points.
  if (base::RuneCount(code) != kCodeLength) return false;
  bool has_upper = false;
  while (!code.empty()) {
    base::Rune r = base::DecodeRune(code);
    code.remove_prefix(size_t(r.size));
    if (!r.valid) return false;
    // Only ASCII digits pass; other digits fall to the Cyrillic test and fail it.
    if (IsASCIIDigit(r.rune)) continue;
    if (!IsCyrillic(r.rune)) return false;
    has_upper = has_upper || IsCyrillicUpper(r.rune);
  }
  return has_upper;
}

base::Result<std::string> GenerateCode() {
  std::array<char32_t, kCodeLength> symbols{};
  for (char32_t& s : symbols) {
    auto i = base::RandomBelow(kAlphabet.size());
    if (!i) return base::Fail(i.error());
    s = kAlphabet[*i];
  }
  auto pos = base::RandomBelow(kCodeLength);
  if (!pos) return base::Fail(pos.error());
  auto upper = base::RandomBelow(kUpperCount);
  if (!upper) return base::Fail(upper.error());
  // Example: pos 2 and upper 7 set the third symbol to kAlphabet[7], 'Ж'.
  symbols[*pos] = kAlphabet[*upper];

  std::string code;
  // Letters take two UTF-8 bytes and digits one, so a code is 6 to 12 bytes long.
  for (char32_t s : symbols) code += base::EncodeRune(s);
  return code;
}

bool Equal(std::string_view a, std::string_view b) {
  return base::ConstantTimeEqual(base::TrimSpace(a), base::TrimSpace(b));
}

}  // namespace accesscode
