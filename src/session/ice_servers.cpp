/*
 * Builds the ICE list: the built-in STUN host on port 19302 always first, then one TURN entry,
 * added only when config::HasRelayCredentials accepts the relay settings.
 */
#include "session/ice_servers.h"

#include "config/builtin_settings.h"

namespace session {

std::vector<p2p::ICEServer> BuildICEServers(const config::AppConfig& cfg) {
  std::vector<p2p::ICEServer> servers;
  servers.push_back({{std::string("stun:") + config::builtin::kStunHost + ":19302"}, "", ""});
  if (config::HasRelayCredentials(&cfg)) {
    servers.push_back({config::TURNURLs(&cfg), cfg.TURN->Username, cfg.TURN->Password});
  }
  return servers;
}

}  // namespace session
