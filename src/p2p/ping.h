// Ping messages: "PNG1" followed by the JSON of a PingPayload. The host echoes them byte for byte;
// the viewer's connection test measures round trips from the echoes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace p2p {

struct PingPayload {
  int64_t Seq = 0;  // JSON "seq"
};

std::string BuildPing(int64_t seq);
// At least four bytes, starting with "PNG1".
bool IsPingMessage(std::string_view msg);
// The sequence number of a ping message, or nothing when it is not one or its body is not the
// JSON of a PingPayload (an object of more than its one member is refused unread).
std::optional<int64_t> ParsePingSeq(std::string_view msg);

}  // namespace p2p
