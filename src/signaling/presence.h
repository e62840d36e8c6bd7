// The presence query: an HTTP GET of /presence?target=N on the signaling server, answered with
// {"online": true|false}. Internal to the signaling library; the session reaches it through
// Client::QueryPresence.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace signaling {

class TLSConfig;

// The HTTP base of the signaling server: ws becomes http, wss https; path, query and fragment
// dropped; user information, host and port kept; no trailing "/". Empty when none can be made.
std::string httpBaseFromSignalingURL(std::string_view signalingURL);

namespace detail {

class ClientTLS;

// How presence requests are made. Built once when the client connects; read-only afterwards, so
// any number of queries may use it at once.
struct HTTPClient {
  std::shared_ptr<ClientTLS> tls;        // for https; pinned or ordinary verification
  std::chrono::milliseconds timeout{0};  // overall limit of one request; 0 = none
};

// Builds the client for `httpBase` (TLS context only when it is https).
base::Result<HTTPClient> MakeHTTPClient(std::string_view httpBase,
                                        std::shared_ptr<const TLSConfig> pin);

// Asks `httpBase` whether `target` is online. At most 5 seconds (less when the client's own limit
// is shorter) and 4096 bytes of answer. Runs on the calling thread; every failure is an error.
base::Result<bool> QueryPresenceWith(const std::string& httpBase, const std::string& presenceToken,
                                     const HTTPClient& client, std::string_view target);

}  // namespace detail
}  // namespace signaling
