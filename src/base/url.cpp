/*
 * Parses a URL by cutting it apart in a fixed order: control characters are refused, then the
 * fragment after the first "#", the scheme before ":", and the query after the first "?". What
 * remains is an opaque rest, an authority after "//", or a path. The query helpers escape,
 * unescape and look up "key=value" pairs.
 */
#include "base/url.h"

#include <cctype>

#include "base/gofmt.h"
#include "base/utf8.h"

namespace base {
namespace {

tl::unexpected<Error> ParseError(std::string_view raw, std::string_view reason) {
  return Failf("parse {}: {}", Quote(raw), reason);
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Each "%" must be followed by two hex digits, and a "%" in the last two bytes fails: "/a%2"
// fails, "/a%2F" passes.
bool ValidEscapes(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return false;
    i += 2;
  }
  return true;
}

bool ValidHostChars(std::string_view host) {
  for (char c : host) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80) continue;  // internationalized names are kept as written
    if (std::isalnum(u) || std::string_view("-._~!$&'()*+,;=:[]%").find(c) != std::string_view::npos)
      continue;
    return false;
  }
  return true;
}

}  // namespace

std::string URL::Hostname() const {
  std::string_view h = host;
  // A bracketed host yields what lies between the brackets, so "[::1]:8080" gives "::1". Otherwise
  // everything from the last ':' on is dropped.
  if (!h.empty() && h.front() == '[') {
    size_t close = h.find(']');
    return std::string(close == std::string_view::npos ? h.substr(1) : h.substr(1, close - 1));
  }
  size_t colon = h.rfind(':');
  if (colon != std::string_view::npos) h = h.substr(0, colon);
  return std::string(h);
}

std::string URL::Port() const {
  std::string_view h = host;
  size_t start = 0;
  // The search for ':' starts after "]", so the colons of an IPv6 literal are not read as the
  // port. A "[" with no "]" gives no port.
  if (!h.empty() && h.front() == '[') {
    size_t close = h.find(']');
    if (close == std::string_view::npos) return {};
    start = close + 1;
  }
  size_t colon = h.find(':', start);
  if (colon == std::string_view::npos) return {};
  return std::string(h.substr(colon + 1));
}

std::string URL::String() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if (has_authority || !host.empty() || !user_info.empty()) {
      out += "//";
      if (!user_info.empty()) out += user_info + "@";
      out += host;
    }
    // A relative path would run into the host, so a "/" goes between them: host "h" and path "x"
    // give "//h/x".
    if (!path.empty() && path[0] != '/' && !host.empty()) out += "/";
    out += path;
  }
  if (force_query || !raw_query.empty()) out += "?" + raw_query;
  if (!fragment.empty()) out += "#" + fragment;
  return out;
}

Result<URL> ParseURL(std::string_view raw) {
  for (char c : raw) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return ParseError(raw, "net/url: invalid control character in URL");
  }
  URL u;
  std::string_view rest = raw;
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (rest.empty()) return ParseError(raw, "empty url");
  // Scheme.
  for (size_t i = 0; i < rest.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(rest[i]);
    if (std::isalpha(c)) continue;
    if (std::isdigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return ParseError(raw, "missing protocol scheme");
      u.scheme = ToLowerASCII(rest.substr(0, i));
      rest = rest.substr(i + 1);
    }
    break;
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.raw_query = std::string(rest.substr(q + 1));
    u.force_query = u.raw_query.empty();
    rest = rest.substr(0, q);
  }
  // With a scheme and no leading "/", as in "mailto:x", everything left is opaque and no host or
  // path checks apply.
  if (!u.scheme.empty() && !rest.empty() && rest[0] != '/') {
    u.opaque = std::string(rest);
    return u;
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    u.has_authority = true;
    // The last "@" splits off the user info, so an "@" inside the user part stays there.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      u.user_info = std::string(authority.substr(0, at));
      authority = authority.substr(at + 1);
    }
    for (char c : authority) {
      if (!ValidHostChars(std::string_view(&c, 1))) {
        return ParseError(raw, "invalid character " + Quote(std::string(1, c)) + " in host name");
      }
    }
    u.host = std::string(authority);
    // Port() reads the host just stored; any non-digit after the port's ':' fails, so "h:80x"
    // reports ":80x".
    for (char c : u.Port()) {
      if (!std::isdigit(static_cast<unsigned char>(c))) {
        return ParseError(raw, "invalid port " + Quote(":" + u.Port()) + " after host");
      }
    }
  } else if (u.scheme.empty()) {
    // A relative reference whose first segment holds a colon would read as a scheme.
    std::string_view first = rest.substr(0, rest.find('/'));
    if (first.find(':') != std::string_view::npos) {
      return ParseError(raw, "first path segment in URL cannot contain colon");
    }
  }
  if (!ValidEscapes(rest)) return ParseError(raw, "invalid URL escape");
  u.path = std::string(rest);
  return u;
}

// Keeps ASCII letters, digits and "-_.~" and writes space as "+". Every other byte becomes "%" and
// two upper-case hex digits, so "&" (0x26) becomes "%26".
std::string QueryEscape(std::string_view s) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    }
  }
  return out;
}

Result<std::string> QueryUnescape(std::string_view s) {
  // Only called on characters already checked with IsHex, so anything that is neither a digit nor
  // a lower-case letter is an upper-case A to F.
  auto value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
  };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] != '%') {
      out += s[i];
    } else if (i + 2 < s.size() && IsHex(s[i + 1]) && IsHex(s[i + 2])) {
      out += char((value(s[i + 1]) << 4) | value(s[i + 2]));
      i += 2;
    } else {
      std::string_view bad = s.substr(i, 3);
      return Failf("invalid URL escape {}", Quote(bad));
    }
  }
  return out;
}

std::optional<std::string> QueryValue(std::string_view raw_query, std::string_view key) {
  while (!raw_query.empty()) {
    size_t amp = raw_query.find('&');
    std::string_view pair = raw_query.substr(0, amp);
    raw_query = amp == std::string_view::npos ? std::string_view() : raw_query.substr(amp + 1);
    size_t eq = pair.find('=');
    auto name = QueryUnescape(pair.substr(0, eq));
    // A pair whose name fails to unescape is skipped, while a bad value for the matching key ends
    // the search with nothing. A pair without "=" yields an empty value.
    if (!name || *name != key) continue;
    auto value = QueryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!value) return std::nullopt;
    return *value;
  }
  return std::nullopt;
}

}  // namespace base
