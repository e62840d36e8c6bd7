/*
 * Tests which URL forms ParseRedisURL accepts and what each parses to, that its refusals never
 * echo the password, and how AddressRate limits each address.
 */
#include "redis_url.h"

#include <gtest/gtest.h>

#include "address_rate.h"

namespace signal_server {
namespace {

TEST(RedisURLTest, Forms) {
  // Each expected RedisURL is aggregate-initialised in member order (host, port, user, password,
  // db) and compared with the defaulted ==.
  struct Case {
    const char* text;
    RedisURL want;
  } cases[] = {
      {"redis://127.0.0.1:6380", {"127.0.0.1", 6380, "", "", 0}},
      {"redis://redis.internal", {"redis.internal", 6379, "", "", 0}},
      {"REDIS://h:1/3", {"h", 1, "", "", 3}},
      {"redis://:p%40ss@h:6379/0", {"h", 6379, "", "p@ss", 0}},
      {"redis://secret@h:6379", {"h", 6379, "", "secret", 0}},
      {"redis://velmira:pw:with:colons@[::1]:7000/2",
       {"::1", 7000, "velmira", "pw:with:colons", 2}},
  };
  for (const auto& c : cases) {
    auto u = ParseRedisURL(c.text);
    ASSERT_TRUE(u) << c.text << ": " << u.error().message();
    EXPECT_EQ(*u, c.want) << c.text;
  }
  EXPECT_EQ(ParseRedisURL("redis://u:pw@[::1]:7000/2")->Describe(), "[::1]:7000/2");
}

// Every case must fail with a text that starts with "--redis: " and leaves out the password, even
// where the credential part is itself malformed.
TEST(RedisURLTest, ErrorsNeverShowThePassword) {
  const char* cases[] = {
      "http://h:6379",        "redis://:hunter2@",        "redis://:hunter2@h:0",
      "redis://:hunter2@h:x", "redis://:hunter2@h:1/db",  "redis://:hunter2%zz@h",
      "redis://:hunter2@h h", "rediss://:hunter2@h:6379",
  };
  for (const char* text : cases) {
    auto u = ParseRedisURL(text);
    ASSERT_FALSE(u) << text;
    EXPECT_EQ(u.error().message().find("hunter2"), std::string::npos) << u.error().message();
    EXPECT_EQ(u.error().message().rfind("--redis: ", 0), 0u) << u.error().message();
  }
  EXPECT_NE(ParseRedisURL("rediss://h").error().message().find("no TLS"), std::string::npos);
}

TEST(AddressRateTest, BurstThenRefillAndIdleAddressesAreForgotten) {
  using namespace std::chrono_literals;
  // The rate of 3 allows a burst of three for one address. Each address has its own bucket, so "b"
  // still passes after "a" is refused.
  AddressRate rate(3);
  auto t0 = AddressRate::Clock::time_point{} + 1h;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(rate.Allow("a", t0));
  EXPECT_FALSE(rate.Allow("a", t0));
  EXPECT_TRUE(rate.Allow("b", t0));
  EXPECT_TRUE(rate.Allow("a", t0 + 334ms));  // one token back after a third of a second
  // The token regained by 334 ms has just been spent, so 6 ms later "a" is refused again.
  EXPECT_FALSE(rate.Allow("a", t0 + 340ms));
  EXPECT_EQ(rate.Tracked(), 2u);
  // After 5 s idle, "a" and "b" are no longer tracked, and only "c" remains.
  EXPECT_TRUE(rate.Allow("c", t0 + 5s));
  EXPECT_EQ(rate.Tracked(), 1u);
  // A rate of 0 means no limit.
  AddressRate unlimited(0);
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(unlimited.Allow("a", t0));
}

}  // namespace
}  // namespace signal_server
