// The candidate payload: the text carried as "candidate" in an "ice" signaling message.
//
// It is the JSON of the standard candidate-init dictionary, members in this order: "candidate"
// (the line, "candidate:..."), "sdpMid", "sdpMLineIndex", "usernameFragment"; a member without a
// value is written as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace p2p {

struct ICECandidateInit {
  std::string candidate;
  std::optional<std::string> sdpMid;
  std::optional<uint16_t> sdpMLineIndex;
  std::optional<std::string> usernameFragment;
};

// The payload of a local candidate; empty when the candidate line is empty.
std::string iceInitToPayload(const ICECandidateInit& init);

// A received payload as a candidate-init record. A payload that is not such JSON (an object of
// more than the dictionary's four members counts as not), or whose "candidate" member is empty,
// is taken as a bare candidate line with no other members.
ICECandidateInit parseCandidatePayload(std::string_view payload);

}  // namespace p2p
