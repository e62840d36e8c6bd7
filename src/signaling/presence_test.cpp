/*
 * Checks how a signaling URL becomes the HTTP base for presence requests, and that
 * QueryPresenceWith turns down a blank target or an empty base with its own message before making
 * any request.
 */
#include "signaling/presence.h"

#include <gtest/gtest.h>

namespace signaling {
namespace {

// Only ws and wss, in any letter case, give a base. The host keeps its case, and a bracketed IPv6
// or non-ASCII host is kept too. An http, https or ftp scheme, a space in the host or an empty URL
// gives the empty text.
TEST(HttpBaseFromSignalingURL, Table) {
  struct Case {
    const char* url;
    const char* want;
  } cases[] = {
      {"ws://127.0.0.1:8080/ws", "http://127.0.0.1:8080"},
      {"wss://signal.example/ws", "https://signal.example"},
      {"WSS://Signal.Example/ws", "https://Signal.Example"},
      {"wss://user:pw@h.example:8443/a/b/?x=1#frag", "https://user:pw@h.example:8443"},
      {"ws://[::1]:9000/", "http://[::1]:9000"},
      {"wss://связь.example/ws", "https://связь.example"},
      {"ws://h", "http://h"},
      {"http://h/ws", ""},
      {"https://h/ws", ""},
      {"ftp://h/ws", ""},
      {"ws://a b/ws", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(httpBaseFromSignalingURL(c.url), c.want) << c.url;
}

TEST(QueryPresenceWith, FailsBeforeAnyRequest) {
  detail::HTTPClient client;
  auto blank = detail::QueryPresenceWith("http://127.0.0.1:9", "", client, " \t ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "empty target");

  auto no_base = detail::QueryPresenceWith("", "", client, "123456789");
  ASSERT_FALSE(no_base);
  EXPECT_EQ(no_base.error().message(), "cannot derive HTTP base URL from signalingUrl");
}

}  // namespace
}  // namespace signaling
