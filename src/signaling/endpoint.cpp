/*
 * Turns a parsed URL into the host, port, Host header and request target that the network layers
 * use, refusing any scheme but the two given and any URL without a host.
 */
#include "signaling/endpoint.h"

#include <boost/asio/ip/address.hpp>

#include "base/idna.h"

namespace signaling::detail {

base::Result<Endpoint> EndpointFromURL(const base::URL& u, std::string_view plain_scheme,
                                       std::string_view secure_scheme) {
  Endpoint ep;
  if (u.scheme == secure_scheme) {
    ep.tls = true;
  } else if (u.scheme != plain_scheme) {
    return base::Failf("malformed {} or {} URL", plain_scheme, secure_scheme);
  }
  std::string name = u.Hostname();
  if (name.empty())
    return base::Failf("malformed {} or {} URL: no host", plain_scheme, secure_scheme);
  boost::system::error_code ec;
  boost::asio::ip::make_address(name, ec);
  ep.host_is_ip = !ec;
  ep.host = ep.host_is_ip ? name : base::ASCIIHostOrAsWritten(name);
  ep.port = u.Port();
  // A colon in the host marks an IPv6 literal, which the Host header must bracket: ::1 with port 9
  // gives [::1]:9.
  bool bracketed = ep.host.find(':') != std::string::npos;
  ep.host_header = bracketed ? "[" + ep.host + "]" : ep.host;
  if (!ep.port.empty()) ep.host_header += ":" + ep.port;
  if (ep.port.empty()) ep.port = ep.tls ? "443" : "80";
  ep.target = u.path.empty() ? "/" : u.path;
  if (u.force_query || !u.raw_query.empty()) ep.target += "?" + u.raw_query;
  return ep;
}

}  // namespace signaling::detail
