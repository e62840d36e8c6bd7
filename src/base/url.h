// URL parsing with the rules the program's configuration relies on: the scheme is lower-cased,
// "//host:port" is the authority, the path is kept as written (escaped form).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

struct URL {
  std::string scheme;     // lower case; empty for a relative reference
  std::string opaque;     // "mailto:x" style rest, when there is no "//" and no leading "/"
  std::string user_info;  // before "@" in the authority, as written
  std::string host;       // host[:port] as written ("[::1]:8080" keeps its brackets)
  bool has_authority = false;
  std::string path;       // escaped form, as written
  std::string raw_query;  // after "?", without it
  bool force_query = false;
  std::string fragment;   // after "#", as written

  // The host without port and brackets.
  std::string Hostname() const;
  // The port digits, or empty.
  std::string Port() const;
  // The URL written back: scheme://userinfo@host/path?query#fragment.
  std::string String() const;
};

// Fails with texts like `parse "ws://a b": invalid character " " in host name`.
Result<URL> ParseURL(std::string_view raw);

// Percent-encodes a query component (space as "+").
std::string QueryEscape(std::string_view s);
// The reverse of QueryEscape ("+" is a space); fails on a malformed %-escape.
Result<std::string> QueryUnescape(std::string_view s);
// The first value of `key` in a raw query ("a=1&b=2"), unescaped; nothing when absent or malformed.
std::optional<std::string> QueryValue(std::string_view raw_query, std::string_view key);

}  // namespace base
