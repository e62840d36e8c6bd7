// The settings of velmira-signal: from the command line, each also from the environment as
// VELMIRA_SIGNAL_<NAME> (the option name in capitals, "-" as "_"). The command line wins.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "redis_url.h"

namespace signal_server {

struct Options {
  std::string listen_host = "127.0.0.1";
  uint16_t listen_port = 8080;  // 0 picks a free port (logged at start)
  std::string tls_cert;         // PEM chain; with tls_key, the server speaks wss and https only
  std::string tls_key;
  std::string register_secret;  // when set, "register" must carry the matching registerToken
  std::string presence_token;   // when set, /presence needs "Authorization: Bearer <token>"
  size_t max_message_bytes = 64 * 1024;
  int max_messages_per_second = 50;       // per connection; bursts of one second's worth pass
  std::chrono::seconds idle_timeout{60};  // pings after half of it; silent connections dropped
  int max_connections = 20000;
  int threads = 0;  // 0: one per processor

  // Registration rules (hub.h): nine-digit numbers only unless allow_any_number; a live
  // registration is displaced only by its owner's proof unless allow_takeover.
  bool allow_any_number = false;
  bool allow_takeover = false;
  std::chrono::hours owner_proof_ttl{24 * 30};  // a binding lasts this long after its last use

  // Limits against abuse from one address.
  std::chrono::seconds register_timeout{10};  // a WebSocket must register within it
  int max_connections_per_ip = 64;            // 0: no limit
  int max_presence_per_second = 20;           // per client address; 0: no limit

  // Shared mode: several nodes behind a load balancer, with Redis as their common state.
  std::optional<RedisURL> redis;
  std::chrono::seconds registration_ttl{30};  // refreshed every third of it

  bool help = false;
  bool version = false;
};

// Reads `args` (without the program name) over the environment given by `getenv`.
base::Result<Options> ParseOptions(
    const std::vector<std::string>& args,
    const std::function<std::optional<std::string>(const std::string&)>& getenv);

std::string UsageText();

}  // namespace signal_server
