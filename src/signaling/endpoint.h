// Where a signaling or presence URL leads, in the forms the network layers need. Internal to the
// signaling library.
#pragma once

#include <string>

#include "base/error.h"
#include "base/url.h"

namespace signaling::detail {

struct Endpoint {
  bool tls = false;
  // For DNS, SNI and certificate names: the IDNA lookup (ASCII) form, without IPv6 brackets.
  std::string host;
  bool host_is_ip = false;
  std::string port;         // digits; the scheme's default when the URL names none
  std::string host_header;  // the Host header: ASCII host, brackets for IPv6, ":port" if given
  std::string target;       // the request target: escaped path ("/" when empty) and "?query"
};

// `secure_scheme` and `plain_scheme` are the URL schemes accepted ("wss"/"ws" or "https"/"http").
base::Result<Endpoint> EndpointFromURL(const base::URL& u, std::string_view plain_scheme,
                                       std::string_view secure_scheme);

}  // namespace signaling::detail
