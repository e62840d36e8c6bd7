/*
 * Turns an Event into compact JSON and back. Encode writes the type first and then each nonzero
 * member through Member, in a fixed order. Decode parses with a member cap per object, then reads
 * every field through an ObjectReader chain that stops at the first error. Last, it range-checks
 * the code point, which it reads into 64 bits first.
 */
#include "inputproto/event.h"

#include <cmath>
#include <limits>

#include "base/gofmt.h"
#include "base/json.h"
#include "base/log.h"

namespace inputproto {
namespace {

// Appends one "key":value pair. A comma goes first only when out already holds more than the
// opening brace, so "t", written first by Encode, gets none. value_text must already be JSON text.
void Member(std::string& out, std::string_view key, std::string_view value_text) {
  out += out.size() > 1 ? ",\"" : "\"";
  out += key;
  out += "\":";
  out += value_text;
}

}  // namespace

base::Result<std::string> Encode(const Event& ev) {
  // NaN and infinities have no JSON form, so they are refused before any text is built. -0.0
  // compares equal to 0 and is simply left out below.
  for (double v : {ev.X, ev.Y}) {
    if (!std::isfinite(v)) return base::Failf("json: unsupported value: {}", base::LogText(v));
  }
  std::string out = "{";
  Member(out, "t", base::json::QuoteString(ev.T));
  if (ev.X != 0) Member(out, "x", base::FormatJSONFloat(ev.X));
  if (ev.Y != 0) Member(out, "y", base::FormatJSONFloat(ev.Y));
  if (ev.B != 0) Member(out, "b", std::to_string(ev.B));
  if (ev.Dy != 0) Member(out, "dy", std::to_string(ev.Dy));
  if (ev.Dx != 0) Member(out, "dx", std::to_string(ev.Dx));
  if (ev.R != 0) Member(out, "r", std::to_string(ev.R));
  if (!ev.KeyName.empty()) Member(out, "key", base::json::QuoteString(ev.KeyName));
  out += "}";
  return out;
}

base::Result<Event> Decode(std::string_view json) {
  // Any object with more than eight members is refused, nested unknown members included: a ninth
  // member at the top or inside "ext" fails in the tests.
  auto value = base::json::Unmarshal(json, base::json::MemberLimits{8, 8});  // the eight fields
  if (!value) return base::Fail(value.error());
  auto reader = base::json::ObjectReader::Open(*value, "Event");
  if (!reader) return base::Fail(reader.error());
  Event ev;
  // Read wide so that an out-of-range number is not wrapped: 5000000000 passes the reader and then
  // fails the int32 check below.
  int64_t r = 0;
  // Each Get runs only after the previous one succeeded, so st holds the first failure.
  base::Status st = reader->Get("t", ev.T)
                        .and_then([&] { return reader->Get("x", ev.X); })
                        .and_then([&] { return reader->Get("y", ev.Y); })
                        .and_then([&] { return reader->Get("b", ev.B); })
                        .and_then([&] { return reader->Get("dy", ev.Dy); })
                        .and_then([&] { return reader->Get("dx", ev.Dx); })
                        .and_then([&] { return reader->Get("r", r); })
                        .and_then([&] { return reader->Get("key", ev.KeyName); });
  if (!st) return base::Fail(st.error());
  if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max()) {
    return base::Failf(
        "json: cannot unmarshal number {} into Go struct field Event.r of type int32", r);
  }
  ev.R = int32_t(r);
  return ev;
}

}  // namespace inputproto
