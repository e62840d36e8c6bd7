/*
 * Reads, fills in, writes and locates config.json. LoadOrCreate either saves defaultConfig's
 * record or decodes the file's first JSON value through ReadConfig, then fills a missing peer
 * number and signaling URL in memory and adds the built-in relay through applyBuiltinTURN. Save
 * writes EncodeConfig's text through a temporary file. isBuiltinVPSDeployment decides from the
 * signaling URL alone whether the built-in relay applies, and every data path is placed in the
 * executable's directory.
 */
#include "config/config.h"

#include "base/crypto.h"
#include "base/files.h"
#include "base/idna.h"
#include "base/json.h"
#include "base/paths.h"
#include "base/url.h"
#include "base/utf8.h"
#include "config/builtin_settings.h"

namespace config {
namespace {

using base::json::Value;

// Hosts are compared in this form so that different spellings of one internationalized name match,
// as the deployment tests show for upper-case Unicode and Punycode.
std::string ComparableHost(const std::string& host) { return base::ASCIIHostOrAsWritten(host); }

base::Result<TURNConfig> ReadTURN(const Value& v) {
  auto r = base::json::ObjectReader::Open(v, "config.TURNConfig");
  if (!r) return base::Fail(r.error());
  TURNConfig t;
  // Every Get runs while the braced list is built, left to right, and the loop then returns the
  // first failure in key order.
  for (auto st : {r->Get("urls", t.Urls), r->Get("url", t.URL), r->Get("username", t.Username),
                  r->Get("password", t.Password)}) {
    if (!st) return base::Fail(st.error());
  }
  return t;
}

base::Result<AppConfig> ReadConfig(const Value& v) {
  auto r = base::json::ObjectReader::Open(v, "config.AppConfig");
  if (!r) return base::Fail(r.error());
  AppConfig cfg;
  if (auto st = r->Get("peerId", cfg.PeerID); !st) return base::Fail(st.error());
  // An absent or null turn leaves TURN empty; any object, even one with no keys, sets it, and
  // applyBuiltinTURN then leaves it alone.
  if (const Value* turn = r->Find("turn"); turn != nullptr && !turn->is_null()) {
    // The error names the field path, e.g. config.AppConfig.turn for {"turn": "x"}.
    if (!turn->is_object()) return base::Fail(r->TypeError("turn", *turn, "config.TURNConfig"));
    auto t = ReadTURN(*turn);
    if (!t) return base::Fail(t.error());
    cfg.TURN = std::move(*t);
  }
  for (auto st : {r->Get("signalingUrl", cfg.SignalingURL),
                  r->Get("signalingPresenceToken", cfg.SignalingPresenceToken),
                  r->Get("signalingRegisterSecret", cfg.SignalingRegisterSecret),
                  r->Get("signalingTlsPinSha256", cfg.SignalingTLSPinSHA256)}) {
    if (!st) return base::Fail(st.error());
  }
  return cfg;
}

}  // namespace

std::string DefaultSignalingURL() {
  std::string configured = builtin::kDefaultSignalingURL;
  // A non-empty built-in URL wins; otherwise the built-in host with the /ws path over wss.
  if (!configured.empty()) return configured;
  return std::string("wss://") + builtin::kSignalingHost + "/ws";
}

TURNConfig defaultBuiltinTURN() {
  std::string addr = builtin::kServerAddr;
  TURNConfig t;
  t.Urls = {"turn:" + addr + ":3478?transport=udp", "turn:" + addr + ":3478?transport=tcp"};
  t.Username = builtin::kTurnUser;
  t.Password = builtin::kTurnPassword;
  return t;
}

std::string randomNumericID(int length) {
  std::string bytes(size_t(length), '\0');
  // If the random source fails, byte i is i, so nine digits come out as 012345678.
  if (!base::RandomBytes(bytes.data(), bytes.size())) {
    for (int i = 0; i < length; ++i) bytes[size_t(i)] = char(i);
  }
  std::string id;
  // Each byte becomes its value modulo 10, e.g. 0xff (255) gives the digit 5.
  for (char b : bytes) id += char('0' + uint8_t(b) % 10);
  return id;
}

bool isBuiltinVPSDeployment(const std::string& signaling_url) {
  std::string trimmed = base::TrimSpaceCopy(signaling_url);
  if (trimmed.empty()) return false;
  auto u = base::ParseURL(trimmed);
  if (!u || u->host.empty()) return false;
  // The path must be exactly /ws, so /ws/ or a URL with no path does not match.
  if (u->path != "/ws") return false;
  std::string host = ComparableHost(u->Hostname());
  std::string port = u->Port();
  bool ws_scheme = u->scheme == "ws" || u->scheme == "wss";
  // The built-in address counts only on port 8080, while the built-in host counts on any port;
  // either one needs a ws or wss scheme.
  if (host == builtin::kServerAddr) return ws_scheme && port == "8080";
  if (host == ComparableHost(builtin::kSignalingHost)) return ws_scheme;
  return false;
}

void applyBuiltinTURN(AppConfig* cfg) {
  if (cfg == nullptr || cfg->TURN.has_value()) return;
  if (isBuiltinVPSDeployment(cfg->SignalingURL)) cfg->TURN = defaultBuiltinTURN();
}

AppConfig defaultConfig() {
  AppConfig cfg;
  cfg.PeerID = randomNumericID(9);
  cfg.SignalingURL = DefaultSignalingURL();
  applyBuiltinTURN(&cfg);
  return cfg;
}

std::string EncodeConfig(const AppConfig& cfg) {
  Value v = Value::object();
  v["peerId"] = cfg.PeerID;
  // A present TURN is written even when all its fields are empty, as an object with no keys, so
  // that loading the file back keeps TURN set.
  if (cfg.TURN) {
    Value t = Value::object();
    if (!cfg.TURN->Urls.empty()) t["urls"] = cfg.TURN->Urls;
    if (!cfg.TURN->URL.empty()) t["url"] = cfg.TURN->URL;
    if (!cfg.TURN->Username.empty()) t["username"] = cfg.TURN->Username;
    if (!cfg.TURN->Password.empty()) t["password"] = cfg.TURN->Password;
    v["turn"] = std::move(t);
  }
  v["signalingUrl"] = cfg.SignalingURL;
  if (!cfg.SignalingPresenceToken.empty()) v["signalingPresenceToken"] = cfg.SignalingPresenceToken;
  if (!cfg.SignalingRegisterSecret.empty()) v["signalingRegisterSecret"] = cfg.SignalingRegisterSecret;
  if (!cfg.SignalingTLSPinSHA256.empty()) v["signalingTlsPinSha256"] = cfg.SignalingTLSPinSHA256;
  return base::json::MarshalIndent(v) + "\n";
}

base::Status Save(const std::string& path, const AppConfig& cfg) {
  if (auto st = base::MkdirAll(base::DirName(path), 0755); !st) return st;
  std::string data = EncodeConfig(cfg);
  if (auto st = base::ReplaceFileContent(path, path + ".tmp", data, 0600); !st) return st;
  (void)base::Chmod(path, 0600);
  return {};
}

base::Result<AppConfig> LoadOrCreate(const std::string& path) {
  if (!base::Exists(path)) {
    AppConfig cfg = defaultConfig();
    if (auto st = Save(path, cfg); !st) return base::Fail(st.error());
    return cfg;
  }
  auto data = base::ReadFile(path);
  if (!data) return base::Fail(data.error());
  // Only the first JSON value is read; anything after it is ignored.
  auto value = base::json::DecodeFirst(*data);
  if (!value) return base::Fail(value.error());
  auto cfg = ReadConfig(*value);
  if (!cfg) return base::Fail(cfg.error());
  // Missing values are filled in memory only; the file on disk keeps its text.
  if (cfg->PeerID.empty()) cfg->PeerID = randomNumericID(9);
  if (cfg->SignalingURL.empty()) cfg->SignalingURL = DefaultSignalingURL();
  // Runs after the URL default, so a file without signalingUrl gets the built-in relay when the
  // default URL is a built-in deployment.
  applyBuiltinTURN(&*cfg);
  return cfg;
}

std::vector<std::string> TURNURLs(const AppConfig* cfg) {
  std::vector<std::string> urls;
  if (cfg == nullptr || !cfg->TURN) return urls;
  urls = cfg->TURN->Urls;
  if (!cfg->TURN->URL.empty()) urls.push_back(cfg->TURN->URL);
  return urls;
}

bool HasRelayCredentials(const AppConfig* cfg) {
  return cfg != nullptr && cfg->TURN && !TURNURLs(cfg).empty() && !cfg->TURN->Username.empty() &&
         !cfg->TURN->Password.empty();
}

std::string ConfigPath() {
  auto exe = base::ExecutablePath();
  // Without a known executable path, the name stays relative to the current directory.
  if (!exe) return "config.json";
  return base::JoinPath(base::DirName(*exe), "config.json");
}

std::string ConfigDir() { return base::DirName(ConfigPath()); }
std::string RecentPeersPath() { return base::JoinPath(ConfigDir(), "recent_peers.json"); }
std::string PreviewsDir() { return base::JoinPath(ConfigDir(), "previews"); }
std::string SettingsPath() { return base::JoinPath(ConfigDir(), "app_settings.json"); }

}  // namespace config
