/*
 * Turns command-line arguments and VELMIRA_SIGNAL_* environment variables into an Options value.
 * Setters() maps each option name (without "--") to an Option, which holds a parser and whether
 * the option is a switch. ParseOptions first applies every non-empty environment variable in the
 * map's sorted order. It then walks the arguments, so command-line values overwrite environment
 * ones. Check runs last on the combined result, and any failure stops parsing at once with a
 * message naming the option, prefixed by the variable name when the value came from the
 * environment.
 */
#include "options.h"

#include <charconv>
#include <map>

#include "base/utf8.h"

namespace signal_server {
namespace {

using Setter = std::function<base::Status(Options&, const std::string&)>;

// A switch is given without a value on the command line ("--allow-any-number"); in the
// environment, and as "--name=VALUE", it reads 1/0, true/false, yes/no or on/off.
struct Option {
  // Implicit so the Setters() table can list a bare function, a lambda or a Setter as the value;
  // sw is true only for entries built by Switch.
  template <class F>
  Option(F f, bool sw = false) : set(std::move(f)), is_switch(sw) {}  // NOLINT: implicit on purpose
  Setter set;
  // When true, a command-line "--name" with no "=" takes the value "1" instead of consuming the
  // next argument.
  bool is_switch;
};

// Accepts only a complete base-10 integer within [min, max]. from_chars rejects leading
// whitespace, "+" and empty text, and the end check rejects trailing characters, so "12x" fails.
// Overflowing text gets the same message as out-of-range text.
base::Result<long long> ParseNumber(const std::string& name, const std::string& text, long long min,
                                    long long max) {
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max) {
    return base::Failf("--{}: expected a whole number from {} to {}, got \"{}\"", name, min, max,
                       text);
  }
  return v;
}

base::Status ParseListen(Options& o, const std::string& text) {
  // Splits at the last colon, so an IPv6 host such as "[::1]:0" keeps its inner colons; no colon
  // or an empty host fails.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    return base::Failf("--listen: expected HOST:PORT, got \"{}\"", text);
  }
  std::string host = text.substr(0, colon);
  // Brackets are stripped only when both are present with something between them: "[::1]" becomes
  // "::1", while "[]" stays as is.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  // An empty port after the colon fails here, and port 0 is allowed.
  auto port = ParseNumber("listen", text.substr(colon + 1), 0, 65535);
  if (!port) return base::Fail(port.error());
  // Both fields are assigned only after host and port have both parsed, so a failure leaves o
  // unchanged.
  o.listen_host = host;
  o.listen_port = uint16_t(*port);
  return {};
}

template <class T>
Setter Number(T Options::*field, long long min, long long max, const char* name) {
  return [=](Options& o, const std::string& v) -> base::Status {
    auto n = ParseNumber(name, v, min, max);
    if (!n) return base::Fail(n.error());
    o.*field = T(*n);
    return {};
  };
}

template <class Duration>
Setter Seconds(Duration Options::*field, long long min, long long max, const char* name,
               long long unit = 1) {
  return [=](Options& o, const std::string& v) -> base::Status {
    auto n = ParseNumber(name, v, min, max);
    if (!n) return base::Fail(n.error());
    o.*field = std::chrono::duration_cast<Duration>(std::chrono::seconds(*n * unit));
    return {};
  };
}

// Matching ignores case, so "ON" and "Yes" pass. A bare "--name" means "1", but "--name=" gives an
// empty value, which fails.
Option Switch(bool Options::*field, const char* name) {
  return Option(
      [=](Options& o, const std::string& v) -> base::Status {
        std::string low;
        for (char c : v) low += char(std::tolower(static_cast<unsigned char>(c)));
        if (low == "1" || low == "true" || low == "yes" || low == "on") {
          o.*field = true;
        } else if (low == "0" || low == "false" || low == "no" || low == "off") {
          o.*field = false;
        } else {
          return base::Failf("--{}: expected 1/0, true/false, yes/no or on/off, got \"{}\"", name,
                             v);
        }
        return {};
      },
      true);
}

base::Status ParseRedis(Options& o, const std::string& text) {
  // A blank or all-space value clears any URL set earlier, so --redis "" on the command line turns
  // off a Redis URL taken from the environment.
  std::string_view trimmed = base::TrimSpace(text);
  if (trimmed.empty()) {
    o.redis.reset();
    return {};
  }
  auto url = ParseRedisURL(trimmed);
  if (!url) return base::Fail(url.error());
  o.redis = std::move(*url);
  return {};
}

// Trims surrounding whitespace, so " tok " becomes "tok"; a value made only of spaces stores an
// empty string.
Setter Text(std::string Options::*field) {
  return [=](Options& o, const std::string& v) -> base::Status {
    o.*field = std::string(base::TrimSpace(v));
    return {};
  };
}

const std::map<std::string, Option>& Setters() {
  // Built once on first call and shared by every later parse. std::map iterates keys sorted, which
  // fixes the order of the environment pass.
  static const std::map<std::string, Option> setters = {
      {"listen", ParseListen},
      {"tls-cert", Text(&Options::tls_cert)},
      {"tls-key", Text(&Options::tls_key)},
      {"register-secret", Text(&Options::register_secret)},
      {"presence-token", Text(&Options::presence_token)},
      {"max-message-bytes",
       Number(&Options::max_message_bytes, 1024, 16 << 20, "max-message-bytes")},
      {"max-messages-per-second",
       Number(&Options::max_messages_per_second, 1, 1000000, "max-messages-per-second")},
      {"idle-timeout",
       [](Options& o, const std::string& v) -> base::Status {
         // The minimum of 2 keeps half of it, the ping interval, at 1 second or more.
         auto n = ParseNumber("idle-timeout", v, 2, 86400);
         if (!n) return base::Fail(n.error());
         o.idle_timeout = std::chrono::seconds(*n);
         return {};
       }},
      {"max-connections", Number(&Options::max_connections, 1, 1000000, "max-connections")},
      {"threads", Number(&Options::threads, 0, 256, "threads")},
      {"allow-any-number", Switch(&Options::allow_any_number, "allow-any-number")},
      {"allow-takeover", Switch(&Options::allow_takeover, "allow-takeover")},
      {"owner-proof-days",
       Seconds(&Options::owner_proof_ttl, 1, 3650, "owner-proof-days", 24 * 3600)},
      {"register-timeout", Seconds(&Options::register_timeout, 1, 3600, "register-timeout")},
      {"max-connections-per-ip",
       Number(&Options::max_connections_per_ip, 0, 1000000, "max-connections-per-ip")},
      {"max-presence-per-second",
       Number(&Options::max_presence_per_second, 0, 1000000, "max-presence-per-second")},
      {"redis", ParseRedis},
      {"registration-ttl", Seconds(&Options::registration_ttl, 3, 3600, "registration-ttl")},
  };
  return setters;
}

// "max-connections-per-ip" becomes VELMIRA_SIGNAL_MAX_CONNECTIONS_PER_IP.
std::string EnvName(const std::string& option) {
  std::string name = "VELMIRA_SIGNAL_";
  for (char c : option) name += c == '-' ? '_' : char(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Runs after both passes, so the certificate and key may come from different sources, one from the
// environment and one from the command line.
base::Status Check(const Options& o) {
  if (o.tls_cert.empty() != o.tls_key.empty()) {
    return base::Fail("--tls-cert and --tls-key go together");
  }
  return {};
}

}  // namespace

base::Result<Options> ParseOptions(
    const std::vector<std::string>& args,
    const std::function<std::optional<std::string>(const std::string&)>& getenv) {
  Options o;
  for (const auto& [name, option] : Setters()) {
    // An empty variable counts as unset and cannot clear a value set in the struct's defaults.
    if (auto v = getenv(EnvName(name)); v && !v->empty()) {
      if (auto st = option.set(o, *v); !st)
        return base::Fail(base::Wrap(EnvName(name) + ": ", st.error()));
    }
  }
  // --help and --version only set flags; parsing goes on, so a later bad argument still fails.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      continue;
    }
    if (arg == "--version") {
      o.version = true;
      continue;
    }
    // Anything not starting with "--" is refused, including a value placed after a switch, as in
    // "--allow-any-number yes".
    if (arg.rfind("--", 0) != 0) return base::Failf("unexpected argument \"{}\"", arg);
    std::string name = arg.substr(2);
    std::optional<std::string> value;
    // Splits at the first "=", so the value may itself contain "="; "--listen=" gives an empty
    // value rather than taking the next argument.
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    auto it = Setters().find(name);
    if (it == Setters().end()) return base::Failf("unknown option --{}", name);
    if (!value && it->second.is_switch) value = "1";
    if (!value) {
      // The next argument is taken as the value even if it starts with "--".
      if (i + 1 >= args.size()) return base::Failf("--{} needs a value", name);
      value = args[++i];
    }
    // Command-line errors carry no prefix; a repeated option keeps its last value.
    if (auto st = it->second.set(o, *value); !st) return base::Fail(st.error());
  }
  if (auto st = Check(o); !st) return base::Fail(st.error());
  return o;
}

std::string UsageText() {
  // This text is printed by --help and appended to parse errors in main.
  return R"(Usage: velmira-signal [options]

The signaling server of Velmira: clients register under their peer number over a WebSocket and
exchange offers, answers and ICE candidates through it; GET /presence?target=N tells whether N is
connected, GET /healthz answers while the server runs. Every option can also be set in the
environment as VELMIRA_SIGNAL_<NAME> (for example VELMIRA_SIGNAL_REGISTER_SECRET); the command
line wins. Prefer the environment for secrets: command lines are visible to other users.

  --listen HOST:PORT               address to listen on (default 127.0.0.1:8080; port 0 picks one;
                                   HOST may be a name, the first address it resolves to is used)
  --tls-cert FILE, --tls-key FILE  PEM certificate chain and key: serve wss:// and https:// only
  --register-secret S              require "registerToken" = HMAC-SHA-256(S, peerId) in "register"
  --presence-token T               require "Authorization: Bearer T" on /presence
  --max-message-bytes N            largest accepted message (default 65536)
  --max-messages-per-second N      per connection; a flooding connection is closed (default 50)
  --idle-timeout SECONDS           ping idle connections after half of it, drop them after it
                                   (default 60)
  --max-connections N              connections held at once (default 20000)
  --threads N                      I/O threads (default: one per processor)

Registration (docs/security-hardening.md):
  --allow-any-number               accept any peerId up to 64 printable bytes, not only nine
                                   ASCII digits (also for /presence)
  --allow-takeover                 let a newcomer without an owner proof displace a live
                                   registration that has none (off: it is refused)
  --owner-proof-days N             keep the owner proof bound to a number for N days after its
                                   last registration (default 30)

Limits per client address:
  --register-timeout SECONDS       close a WebSocket that has not registered by then (default 10)
  --max-connections-per-ip N       open connections from one address (default 64; 0: no limit)
  --max-presence-per-second N      /presence queries from one address (default 20; 0: no limit)

Several nodes behind a load balancer:
  --redis URL                      share registrations, routing and presence through Redis:
                                   redis://[user:password@]host:port[/db] (put a password in
                                   VELMIRA_SIGNAL_REDIS rather than on the command line)
  --registration-ttl SECONDS       lifetime of a registration in Redis, refreshed every third of
                                   it; a node that dies loses its numbers after it (default 30)

  --help, --version
)";
}

}  // namespace signal_server
