#include "signaling/message.h"

#include "base/json.h"
#include "base/utf8.h"

namespace signaling {
namespace {

// A message has five members and a payload at most two keys; the room above that is for members
// a newer client or server may add (the register message's "ownerProof", for one).
constexpr base::json::MemberLimits kMessageMembers{8, 8};

// The offset of the first byte that does not start a valid UTF-8 sequence, or text.size().
size_t FirstInvalidUTF8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    base::Rune r = base::DecodeRune(text.substr(i));
    if (!r.valid) break;
    i += size_t(r.size);
  }
  return i;
}

// Invalid UTF-8 inside a JSON string reads as U+FFFD, the way the peers' encoders treat it (outside
// strings such bytes are a syntax error either way). Returns nothing when `text` is valid as it is,
// which is the common case and costs one scan.
std::optional<std::string> WithInvalidUTF8Replaced(std::string_view text) {
  size_t first_bad = FirstInvalidUTF8(text);
  if (first_bad == text.size()) return std::nullopt;
  std::string out(text.substr(0, first_bad));
  for (std::string_view rest = text.substr(first_bad); !rest.empty();) {
    base::Rune r = base::DecodeRune(rest);
    if (r.valid) {
      out.append(rest.substr(0, size_t(r.size)));
    } else {
      out += "\xEF\xBF\xBD";
    }
    rest.remove_prefix(size_t(r.size));
  }
  return out;
}

}  // namespace

std::string EncodeMessage(const SignalMessage& m) {
  base::json::Value v = base::json::Value::object();
  v["type"] = m.Type;
  if (!m.PeerID.empty()) v["peerId"] = m.PeerID;
  if (!m.Target.empty()) v["target"] = m.Target;
  if (!m.Payload.empty()) {
    base::json::Value payload = base::json::Value::object();
    for (const auto& [key, value] : m.Payload) payload[key] = value;
    v["payload"] = std::move(payload);
  }
  if (!m.Error.empty()) v["error"] = m.Error;
  return base::json::Marshal(v);
}

std::optional<SignalMessage> DecodeMessage(std::string_view text) {
  std::optional<std::string> repaired = WithInvalidUTF8Replaced(text);
  auto v = base::json::Unmarshal(repaired ? std::string_view(*repaired) : text, kMessageMembers);
  if (!v) return std::nullopt;
  auto r = base::json::ObjectReader::Open(*v, "signaling.SignalMessage");
  if (!r) return std::nullopt;
  SignalMessage m;
  for (auto st : {r->Get("type", m.Type), r->Get("peerId", m.PeerID), r->Get("target", m.Target),
                  r->Get("payload", m.Payload), r->Get("error", m.Error)}) {
    if (!st) return std::nullopt;
  }
  return m;
}

}  // namespace signaling
