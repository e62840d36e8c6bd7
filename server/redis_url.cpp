#include "redis_url.h"

#include <cctype>
#include <charconv>

namespace signal_server {
namespace {

// Returns 0 to 15 for a hex digit of either case and -1 for anything else; for example 'B' is
// lowered to 'b' and gives 11. The cast to unsigned char keeps tolower defined for bytes above
// 0x7F.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Percent-decoding of the user-info part ("+" stays a plus, as in a URL's authority).
base::Result<std::string> Unescape(std::string_view s, std::string_view what) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must lie inside the string, so a '%' in the last or next-to-last place fails.
    // For example "p%40ss" at i = 1 reads 4 and 0, appends byte 64 and skips to i = 4.
    int hi = i + 2 < s.size() ? HexValue(s[i + 1]) : -1;
    int lo = i + 2 < s.size() ? HexValue(s[i + 2]) : -1;
    if (hi < 0 || lo < 0) return base::Failf("--redis: malformed %-escape in the {}", what);
    out += char(hi * 16 + lo);
    i += 2;
  }
  return out;
}

template <class T>
bool ParseInt(std::string_view s, T min, T max, T& out) {
  T v{};
  // The whole text must be consumed and lie within [min, max], so " 1", "1x" and "+1" fail. A
  // value too large for T fails through ec, and a value such as port "0" fails the bound.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < min || v > max) return false;
  out = v;
  return true;
}

}  // namespace

std::string RedisURL::Describe() const {
  // An IPv6 address contains ':', so it is bracketed again to keep the port separator unambiguous:
  // "::1", 7000, 2 gives "[::1]:7000/2".
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return h + ":" + std::to_string(port) + "/" + std::to_string(db);
}

base::Result<RedisURL> ParseRedisURL(std::string_view text) {
  constexpr std::string_view kScheme = "redis://", kTLSScheme = "rediss://";
  auto starts = [&](std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
  };
  if (starts(kTLSScheme)) {
    return base::Fail(
        "--redis: rediss:// (TLS) is not available: the Redis client library of this build "
        "(hiredis 0.14) has no TLS; reach Redis over a private network or a TLS tunnel and use "
        "redis://");
  }
  if (!starts(kScheme))
    return base::Fail("--redis: expected redis://[user:password@]host:port[/db]");
  std::string_view rest = text.substr(kScheme.size());
  RedisURL u;
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  // With no slash the whole rest is the authority and db keeps its default of 0.
  std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash + 1);
  // The last '@' ends the credentials. The first ':' inside them splits user from password, so the
  // password may contain colons, as in "pw:with:colons".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view info = authority.substr(0, at);
    authority = authority.substr(at + 1);
    size_t colon = info.find(':');
    auto user = Unescape(info.substr(0, colon), "user name");
    if (!user) return base::Fail(user.error());
    u.user = *user;
    if (colon != std::string_view::npos) {
      auto password = Unescape(info.substr(colon + 1), "password");
      if (!password) return base::Fail(password.error());
      u.password = *password;
    } else if (!u.user.empty()) {
      // "redis://secret@host": the lone part is the password, as Redis clients read it.
      u.password = u.user;
      u.user.clear();
    }
  }
  std::string_view port;
  // The text between the brackets is the host. Anything after ']' must be ':' followed by the
  // port; if nothing follows, the default 6379 stays.
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return base::Fail("--redis: missing ] in the host");
    u.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return base::Fail("--redis: malformed host");
      port = after.substr(1);
    }
  } else {
    size_t colon = authority.rfind(':');
    u.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (u.host.empty()) return base::Fail("--redis: missing host");
  // Only letters, digits, '.', '-', '_' and ':' are allowed, so "h h" fails. ':' is admitted for a
  // bracketed IPv6 host.
  for (char c : u.host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':' &&
        c != '_') {
      return base::Fail("--redis: malformed host");
    }
  }
  // An empty port keeps 6379.
  if (!port.empty() && !ParseInt<uint16_t>(port, 1, 65535, u.port)) {
    return base::Fail("--redis: the port must be a number from 1 to 65535");
  }
  if (!path.empty() && !ParseInt<int>(path, 0, 1000000, u.db)) {
    return base::Fail("--redis: the database must be a number, as in redis://host:6379/0");
  }
  return u;
}

}  // namespace signal_server
