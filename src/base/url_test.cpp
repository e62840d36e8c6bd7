/*
 * Checks how ParseURL splits a URL and the texts of its errors, and the escaping, round trips and
 * lookups of the query helpers.
 */
#include "base/url.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(ParseURL, Parts) {
  auto u = ParseURL("WSS://user:pw@Host.Example:8443/ws/x?a=1#frag");
  ASSERT_TRUE(u);
  // The scheme is lower-cased, while host, user info and path keep their case.
  EXPECT_EQ(u->scheme, "wss");
  EXPECT_EQ(u->user_info, "user:pw");
  EXPECT_EQ(u->host, "Host.Example:8443");
  EXPECT_EQ(u->Hostname(), "Host.Example");
  EXPECT_EQ(u->Port(), "8443");
  EXPECT_EQ(u->path, "/ws/x");
  EXPECT_EQ(u->raw_query, "a=1");
  EXPECT_EQ(u->fragment, "frag");
  EXPECT_EQ(u->String(), "wss://user:pw@Host.Example:8443/ws/x?a=1#frag");
}

TEST(ParseURL, HostsAndPorts) {
  EXPECT_EQ(ParseURL("ws://[::1]:8080/ws")->Hostname(), "::1");
  EXPECT_EQ(ParseURL("ws://[::1]:8080/ws")->Port(), "8080");
  // Bytes above 0x7F are passed by the host check, so a UTF-8 name comes back unchanged.
  EXPECT_EQ(ParseURL("wss://связь.example/ws")->Hostname(), "связь.example");
  EXPECT_EQ(ParseURL("ws://127.0.0.1/ws")->Port(), "");
  EXPECT_EQ(ParseURL("ws://h")->path, "");
}

TEST(ParseURL, Errors) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"ws://a b/ws", R"(parse "ws://a b/ws": invalid character " " in host name)"},
      {"ws://h:80x/ws", R"(parse "ws://h:80x/ws": invalid port ":80x" after host)"},
      {"://x", R"(parse "://x": missing protocol scheme)"},
      {"ws://h/%zz", R"(parse "ws://h/%zz": invalid URL escape)"},
      {"ws://h/\n", "parse \"ws://h/\\n\": net/url: invalid control character in URL"},
  };
  for (const auto& c : cases) {
    auto u = ParseURL(c.in);
    ASSERT_FALSE(u) << c.in;
    // For the newline case the expected text shows Quote writing it as an escape.
    EXPECT_EQ(u.error().message(), c.want);
  }
}

TEST(QueryEscape, Reserved) { EXPECT_EQ(QueryEscape("1 2&3/я"), "1+2%263%2F%D1%8F"); }

TEST(QueryUnescape, ReversesQueryEscape) {
  // "a+b=c%" comes back whole because QueryEscape writes "+" and "%" as escapes, not as
  // themselves.
  for (const char* s : {"", "123456789", "1 2&3/я", "a+b=c%"}) {
    auto back = QueryUnescape(QueryEscape(s));
    ASSERT_TRUE(back) << s;
    EXPECT_EQ(*back, s);
  }
  // Lower-case hex is accepted, and an escaped "+" stays a plus, not a space.
  EXPECT_EQ(*QueryUnescape("%d1%8F%2b"), "я+");
  for (const char* bad : {"%", "%4", "%zz", "a%g1"}) EXPECT_FALSE(QueryUnescape(bad)) << bad;
}

TEST(QueryValue, FirstMatchingKey) {
  EXPECT_EQ(QueryValue("target=123&x=1", "target"), "123");
  // The first "target" wins, and "%20" and "+" both decode to a space.
  EXPECT_EQ(QueryValue("x=1&target=%20123+&target=9", "target"), " 123 ");
  // A key without "=" gives an empty value, not nothing.
  EXPECT_EQ(QueryValue("targets=1&target", "target"), "");
  EXPECT_EQ(QueryValue("x=1", "target"), std::nullopt);
  EXPECT_EQ(QueryValue("", "target"), std::nullopt);
  EXPECT_EQ(QueryValue("target=%zz", "target"), std::nullopt);
}

}  // namespace
}  // namespace base
