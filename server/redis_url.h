// Where the shared state of several velmira-signal nodes lives:
// redis://[user:password@]host[:port][/db] (user and password percent-encoded where needed).
//
// The password never appears in an error text or in Describe, so neither can leak it into a log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace signal_server {

struct RedisURL {
  std::string host;  // a name or an address, without brackets
  uint16_t port = 6379;
  std::string user;  // empty: AUTH with the password alone (or no AUTH without one)
  std::string password;
  int db = 0;

  // "host:port/db", for log lines.
  std::string Describe() const;
  bool operator==(const RedisURL&) const = default;
};

// Fails for another scheme, for rediss:// (the Redis client of this build has no TLS) and for a
// malformed host, port or database number.
base::Result<RedisURL> ParseRedisURL(std::string_view text);

}  // namespace signal_server
