// config.json: the installation's peer number, the signaling server, the TURN relay and the
// optional signaling hardening values; and where every data file of the program lives.
//
// LoadOrCreate runs once on the UI thread at start; the record is then shared read-only by every
// thread for the rest of the run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace config {

struct TURNConfig {
  std::vector<std::string> Urls;
  std::string URL;
  std::string Username;
  std::string Password;
};

struct AppConfig {
  std::string PeerID;
  std::optional<TURNConfig> TURN;
  std::string SignalingURL;
  std::string SignalingPresenceToken;
  std::string SignalingRegisterSecret;
  std::string SignalingTLSPinSHA256;
};

// Loads config.json at `path`, or creates it with fresh defaults when it does not exist.
base::Result<AppConfig> LoadOrCreate(const std::string& path);
// Writes the file crash-safely, permission bits 0600: "<path>.tmp" is written and flushed, then
// renamed over the file. The old file stays until the new one has taken its place, so a crash at
// any moment leaves a whole config.json, never none (which would give the installation a new
// number on the next start).
base::Status Save(const std::string& path, const AppConfig& cfg);

// The file's text: two-space indentation, keys in record order, final line feed.
std::string EncodeConfig(const AppConfig& cfg);

// Every entry of Urls, then URL when non-empty; empty without a turn object.
std::vector<std::string> TURNURLs(const AppConfig* cfg);
// A relay with at least one URL, a user name and a password.
bool HasRelayCredentials(const AppConfig* cfg);

std::string ConfigPath();
std::string ConfigDir();
std::string RecentPeersPath();
std::string PreviewsDir();
std::string SettingsPath();

// The signaling URL of a new configuration.
std::string DefaultSignalingURL();
AppConfig defaultConfig();
// `length` decimal digits from the cryptographic random source (digits 0..length-1 if it fails).
std::string randomNumericID(int length);
bool isBuiltinVPSDeployment(const std::string& signaling_url);
void applyBuiltinTURN(AppConfig* cfg);
TURNConfig defaultBuiltinTURN();

}  // namespace config
