// The ICE server list a peer connection is created with.
#pragma once

#include <string>
#include <vector>

#include "config/config.h"

namespace p2p {

struct ICEServer {
  std::vector<std::string> urls;
  std::string username;    // TURN only
  std::string credential;  // TURN only, a password
};

// Always a STUN entry "stun:<built-in public host>:19302" first; then, only when the relay has at
// least one URL, a user name and a password, one TURN entry with every relay URL (the list, then
// the single URL) and those credentials.
std::vector<ICEServer> BuildICEServers(const config::AppConfig& cfg);

}  // namespace p2p
