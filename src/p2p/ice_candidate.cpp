/*
 * Converts a candidate-init record to and from the JSON text carried in signaling. Writing emits
 * all four members, null for each unset optional, and returns empty when the line is empty.
 * Reading keeps only a JSON object whose members all read and whose candidate is non-empty.
 * Anything else, including unparsable text or an array, becomes a record whose candidate is the
 * whole payload.
 */
#include "p2p/ice_candidate.h"

#include "base/json.h"

namespace p2p {
namespace {

// Fallback record: the received text itself is the candidate line, and every other member is
// unset.
ICECandidateInit BareLine(std::string_view payload) {
  ICECandidateInit init;
  init.candidate = std::string(payload);
  return init;
}

}  // namespace

std::string iceInitToPayload(const ICECandidateInit& init) {
  if (init.candidate.empty()) return "";
  base::json::Value v = base::json::Value::object();
  v["candidate"] = init.candidate;
  v["sdpMid"] = init.sdpMid ? base::json::Value(*init.sdpMid) : base::json::Value();
  v["sdpMLineIndex"] =
      init.sdpMLineIndex ? base::json::Value(*init.sdpMLineIndex) : base::json::Value();
  v["usernameFragment"] =
      init.usernameFragment ? base::json::Value(*init.usernameFragment) : base::json::Value();
  return base::json::Marshal(v);
}

ICECandidateInit parseCandidatePayload(std::string_view payload) {
  // The dictionary has four members; a text with more is not one (and is not built).
  auto value = base::json::Unmarshal(payload, base::json::MemberLimits{4, 4});
  if (!value || !value->is_object()) return BareLine(payload);
  auto reader = base::json::ObjectReader::Open(*value, "ICECandidateInit");
  if (!reader) return BareLine(payload);
  ICECandidateInit init;
  std::string mid, ufrag;
  int64_t index = -1;
  if (!reader->Get("candidate", init.candidate) || init.candidate.empty()) return BareLine(payload);
  if (!reader->Get("sdpMid", mid) || !reader->Get("sdpMLineIndex", index) ||
      !reader->Get("usernameFragment", ufrag)) {
    return BareLine(payload);
  }
  // sdpMid and usernameFragment are kept only when the member is present and not null, so a
  // written null comes back unset.
  if (const auto* m = reader->Find("sdpMid"); m != nullptr && !m->is_null()) init.sdpMid = mid;
  // Only 0..65535 fits uint16_t, so 70000 or the starting -1 leaves the index unset.
  if (index >= 0 && index <= 0xFFFF) init.sdpMLineIndex = uint16_t(index);
  if (const auto* u = reader->Find("usernameFragment"); u != nullptr && !u->is_null()) {
    init.usernameFragment = ufrag;
  }
  return init;
}

}  // namespace p2p
