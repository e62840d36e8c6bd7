#include "peerid/peerid_format.h"

#include "base/utf8.h"

namespace peerid {

std::string NormalizePeerID(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

std::string FormatPeerIDDisplay(std::string_view text) {
  std::string_view trimmed = base::TrimSpace(text);
  std::string digits = NormalizePeerID(trimmed);
  if (digits.empty()) return trimmed.empty() ? std::string("—") : std::string(trimmed);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && i % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

}  // namespace peerid
