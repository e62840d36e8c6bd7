/*
 * Builds and reads ping messages: the tag followed by a one-member JSON object, read back through
 * the JSON library under a one-member limit.
 */
#include "p2p/ping.h"

#include "base/json.h"
#include "p2p/messages.h"

namespace p2p {

std::string BuildPing(int64_t seq) {
  base::json::Value body = base::json::Value::object();
  body["seq"] = seq;
  return std::string(kTagPing) + base::json::Marshal(body);
}

bool IsPingMessage(std::string_view msg) {
  return HasPrefix(msg, kTagPing);
}

std::optional<int64_t> ParsePingSeq(std::string_view msg) {
  if (!IsPingMessage(msg)) return std::nullopt;
  // The limits refuse any object of more than one member before reading it, including one with a
  // repeated key.
  auto value = base::json::Unmarshal(msg.substr(kTagPing.size()), base::json::MemberLimits{1, 1});
  if (!value) return std::nullopt;
  auto reader = base::json::ObjectReader::Open(*value, "PingPayload");
  if (!reader) return std::nullopt;
  PingPayload p;
  if (!reader->Get("seq", p.Seq)) return std::nullopt;
  return p.Seq;
}

}  // namespace p2p
