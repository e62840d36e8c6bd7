// The "ownerProof" a Velmira copy sends in its "register": it shows the server, registration after
// registration, that the same installation owns the peer number, so that nobody else can take the
// number over (the server binds the first proof it sees to the number). It is derived from a
// random secret that never leaves the installation (storage/owner_secret.h); servers that do not
// know the member ignore it.
#pragma once

#include <string>
#include <string_view>

namespace signaling {

// HMAC-SHA-256 keyed with `secret` over "velmira owner proof v1\n" and the trimmed peer number, as
// 64 lower-case hex digits; the empty text when `secret` is empty. Thread-safe.
std::string OwnerProof(std::string_view secret, std::string_view peerID);

}  // namespace signaling
