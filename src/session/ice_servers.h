// The ICE server list the session's peer connections are created with, from the configuration.
// A plain function; any thread.
#pragma once

#include <vector>

#include "config/config.h"
#include "p2p/peer.h"

namespace session {

// Always a STUN entry "stun:<built-in public host>:19302" first; then, only when the relay has at
// least one URL, a user name and a password, one TURN entry with every relay URL (the list, then
// the single URL) and those credentials.
std::vector<p2p::ICEServer> BuildICEServers(const config::AppConfig& cfg);

}  // namespace session
