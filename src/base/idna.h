// Host names as they go to DNS, TLS (SNI, certificate names) and HTTP Host headers: the IDNA
// lookup form (UTS #46 mapping, which also lower-cases, then Punycode for non-ASCII labels).
// Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

// The ASCII form of `host`, or nothing when it cannot be converted.
std::optional<std::string> ToASCIIHost(std::string_view host);

// The ASCII form of `host`, or `host` as written when it cannot be converted.
std::string ASCIIHostOrAsWritten(std::string_view host);

}  // namespace base
