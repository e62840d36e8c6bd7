/*
 * Checks that any relay lacking URLs, a user name or a password yields STUN alone, and that a
 * complete relay adds one TURN entry with its list URLs in order, then the single URL, and its
 * credentials.
 */
#include "session/ice_servers.h"

#include <gtest/gtest.h>

#include "config/builtin_settings.h"

namespace session {
namespace {

const std::string kStun = std::string("stun:") + config::builtin::kStunHost + ":19302";

// The arguments follow TURNConfig's field order: URL list, single URL, user name, password.
config::AppConfig WithTURN(std::vector<std::string> urls, std::string url, std::string user,
                           std::string password) {
  config::AppConfig cfg;
  cfg.TURN =
      config::TURNConfig{std::move(urls), std::move(url), std::move(user), std::move(password)};
  return cfg;
}

TEST(ICEServers, StunAloneWithoutACompleteRelay) {
  // Each case leaves out exactly one piece: the whole relay, every URL, the user name, or the
  // password.
  std::vector<config::AppConfig> incomplete = {
      config::AppConfig{},
      WithTURN({}, "", "u", "p"),
      WithTURN({"turn:relay.example:3478"}, "", "", "p"),
      WithTURN({"turn:relay.example:3478"}, "", "u", ""),
  };
  for (const auto& cfg : incomplete) {
    auto servers = BuildICEServers(cfg);
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].urls, std::vector<std::string>{kStun});
    EXPECT_TRUE(servers[0].username.empty());
  }
  // Guards the expected value itself, so the tests compare against a real stun: URL.
  EXPECT_EQ(kStun.rfind("stun:", 0), 0u);
}

TEST(ICEServers, RelayURLsInOrderWithTheSingleURLLast) {
  // A relay with only the single URL and no list still counts as complete.
  auto only_url = BuildICEServers(WithTURN({}, "turn:one.example:3478", "u", "p"));
  ASSERT_EQ(only_url.size(), 2u);
  EXPECT_EQ(only_url[1].urls, std::vector<std::string>{"turn:one.example:3478"});

  auto both = BuildICEServers(
      WithTURN({"turn:a.example:3478?transport=udp", "turn:a.example:3478?transport=tcp"},
               "turns:b.example:5349", "user", "secret"));
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].urls, std::vector<std::string>{kStun});
  EXPECT_EQ(both[1].urls, (std::vector<std::string>{"turn:a.example:3478?transport=udp",
                                                    "turn:a.example:3478?transport=tcp",
                                                    "turns:b.example:5349"}));
  EXPECT_EQ(both[1].username, "user");
  EXPECT_EQ(both[1].credential, "secret");
}

}  // namespace
}  // namespace session
