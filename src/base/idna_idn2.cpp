/*
 * Converts host names to the IDNA lookup form with libidn2, using NFC-normalised input and
 * non-transitional processing. A failed conversion yields nothing, and the library's buffer is
 * freed after copying.
 */
#include <idn2.h>

#include "base/idna.h"

namespace base {

std::optional<std::string> ToASCIIHost(std::string_view host) {
  std::string in(host);
  char* out = nullptr;
  int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(in.c_str()),
                          reinterpret_cast<uint8_t**>(&out), IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  if (rc != IDN2_OK || out == nullptr) return std::nullopt;
  std::string ascii(out);
  idn2_free(out);
  return ascii;
}

std::string ASCIIHostOrAsWritten(std::string_view host) {
  return ToASCIIHost(host).value_or(std::string(host));
}

}  // namespace base
