// The signaling messages as they travel over the WebSocket: one JSON object per text message.
//
// Writing is exact: compact JSON, members in the order type, peerId, target, payload, error,
// empty members left out, payload members sorted by key, <, > and & escaped as \u003c, \u003e,
// \u0026. Reading is lenient: keys match without regard to ASCII case, unknown keys are ignored,
// absent keys leave a field empty; a text that is not one JSON object (or null), that has a known
// member of the wrong kind, or an object of more than 8 members (at the top or in the payload;
// refused before anything is built), is not a message at all.
//
// Plain values; safe to use from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace signaling {

using MessageType = std::string;

inline constexpr std::string_view TypeRegister = "register";
inline constexpr std::string_view TypeOffer = "offer";
inline constexpr std::string_view TypeAnswer = "answer";
inline constexpr std::string_view TypeICE = "ice";
inline constexpr std::string_view TypeError = "error";

// Payload keys.
inline constexpr std::string_view KeyRegisterToken = "registerToken";
inline constexpr std::string_view KeySDP = "sdp";
inline constexpr std::string_view KeyAccessCode = "accessCode";
inline constexpr std::string_view KeyCandidate = "candidate";
// In "register": proof that the sender owns its number (a server that does not know it ignores
// it, like any payload member it does not use).
inline constexpr std::string_view KeyOwnerProof = "ownerProof";

struct SignalMessage {
  MessageType Type;
  std::string PeerID;  // the sender's peer number
  std::string Target;  // the receiver's peer number
  // Sorted by key in byte order, which is the order the members are written in.
  std::map<std::string, std::string> Payload;
  std::string Error;

  bool operator==(const SignalMessage&) const = default;
};

// The wire text of one message.
std::string EncodeMessage(const SignalMessage& m);

// The message in `text`, or nothing when the text is not a usable message. JSON null reads as an
// empty message.
std::optional<SignalMessage> DecodeMessage(std::string_view text);

}  // namespace signaling
