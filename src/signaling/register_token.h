// The proof of registration a client sends with "register" when the server and the client share a
// register secret. The secret itself never leaves the client.
#pragma once

#include <string>
#include <string_view>

namespace signaling {

// HMAC-SHA-256 keyed with the trimmed secret over the trimmed peer number, as 64 lower-case hex
// digits; the empty text when the trimmed secret is empty. Thread-safe.
std::string RegisterToken(std::string_view peerID, std::string_view secret);

}  // namespace signaling
