/*
 * Checks EndpointFromURL on parsed URLs: the forms it yields for IP, IDNA, upper-case, IPv6 and
 * bare-host URLs, and the error it gives for a wrong scheme or a missing host.
 */
#include "signaling/endpoint.h"

#include <gtest/gtest.h>

namespace signaling::detail {
namespace {

TEST(EndpointFromURL, NetworkForms) {
  struct Case {
    const char* url;
    bool tls;
    const char* host;
    const char* port;
    const char* host_header;
    const char* target;
  } cases[] = {
      {"ws://127.0.0.1:8080/ws", false, "127.0.0.1", "8080", "127.0.0.1:8080", "/ws"},
      {"wss://Пример.РФ/ws", true, "xn--e1afmkfd.xn--p1ai", "443", "xn--e1afmkfd.xn--p1ai", "/ws"},
      {"WSS://Signal.Example:8443/a%20b?x=1", true, "signal.example", "8443", "signal.example:8443",
       "/a%20b?x=1"},
      {"ws://[::1]:9/x", false, "::1", "9", "[::1]:9", "/x"},
      {"ws://h", false, "h", "80", "h", "/"},
      {"ws://h?", false, "h", "80", "h", "/?"},
  };
  for (const auto& c : cases) {
    auto u = base::ParseURL(c.url);
    ASSERT_TRUE(u) << c.url;
    auto ep = EndpointFromURL(*u, "ws", "wss");
    ASSERT_TRUE(ep) << c.url;
    EXPECT_EQ(ep->tls, c.tls) << c.url;
    EXPECT_EQ(ep->host, c.host) << c.url;
    EXPECT_EQ(ep->port, c.port) << c.url;
    EXPECT_EQ(ep->host_header, c.host_header) << c.url;
    EXPECT_EQ(ep->target, c.target) << c.url;
  }
}

TEST(EndpointFromURL, OtherSchemesAndNoHost) {
  for (const char* url : {"http://h/ws", "ftp://h/", "ws:opaque", "ws:///path"}) {
    auto u = base::ParseURL(url);
    ASSERT_TRUE(u) << url;
    auto ep = EndpointFromURL(*u, "ws", "wss");
    ASSERT_FALSE(ep) << url;
    // rfind at offset 0 tests that the message starts with the prefix; the no-host error adds ":
    // no host" after it.
    EXPECT_EQ(ep.error().message().rfind("malformed ws or wss URL", 0), 0u) << url;
  }
}

}  // namespace
}  // namespace signaling::detail
