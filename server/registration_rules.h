// Who may register a number, apart from any I/O or storage: the shape of a number and of an owner
// proof, and the verdict on a "register" given what is known about the number.
//
// Ownership: a client may send "ownerProof" in the payload of its "register". The first proof the
// server sees for a number is bound to it (as its SHA-256; see OwnerBindings and the Redis
// directory). From then on:
//  - the same proof registers, and takes the number over from a live connection (the owner
//    reconnecting, perhaps through another node, before its old connection has timed out);
//  - another proof is refused;
//  - no proof is refused (a registration without proof never displaces, nor stands in for, one
//    with proof).
// A number without a binding is registered by whoever comes first; a live registration is never
// displaced then, unless the server runs with --allow-takeover (the behaviour of old servers).
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace signal_server {

// Nine ASCII digits.
bool IsPeerNumber(std::string_view id);
// What "register" may carry as peerId: nine ASCII digits, or with `allow_any` anything of 1 to 64
// bytes without control characters.
bool AcceptablePeerID(std::string_view id, bool allow_any);
// An owner proof as the server stores it: 1 to 128 bytes of printable ASCII. (Velmira sends 64
// lower-case hexadecimal characters.)
bool AcceptableOwnerProof(std::string_view proof);
// The form a proof is bound in: hex SHA-256, so that a copy of the server's state cannot be
// replayed as a proof. Empty for an empty proof.
std::string OwnerProofDigest(std::string_view proof);

enum class Verdict { kAccept, kBusy, kNeedProof, kWrongProof };

// `live`: the number is registered by a connection now. `binding`: the digest bound to the number,
// if any. `proof_digest`: the newcomer's, empty without proof.
Verdict Decide(bool live, const std::optional<std::string>& binding, std::string_view proof_digest,
               bool allow_takeover);

// The "error" text a refused newcomer gets for `v` (not kAccept).
std::string RefusalText(Verdict v, const std::string& number);
// The reason for the server's log (no secret in it).
std::string RefusalLogText(Verdict v);

}  // namespace signal_server
