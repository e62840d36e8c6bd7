#include "peerid/peerid_format.h"

#include <algorithm>

#include "base/remote_text.h"
#include "base/utf8.h"

namespace peerid {

std::string NormalizePeerID(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

bool IsValidPeerID(std::string_view text) {
  return text.size() == 9 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string FormatPeerIDDisplay(std::string_view text) {
  if (base::TrimSpace(text).empty()) return "—";
  // Anything else is shown as the text it is: grouping the digits of "111111111x" would make it
  // read as the number 111 111 111.
  if (!IsValidPeerID(text)) return base::QuoteRemote(text);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && i % 3 == 0) out += ' ';
    out += text[i];
  }
  return out;
}

}  // namespace peerid
