#include "storage/owner_secret.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "base/crypto.h"
#include "base/files.h"
#include "base/log.h"
#include "base/utf8.h"
#include "config/config.h"

namespace storage {
namespace {

constexpr size_t kSecretSize = 32;
constexpr int kRereads = 25;
constexpr auto kRereadPause = std::chrono::milliseconds(20);

base::Result<std::string> Read(const std::string& path, const DataProtector& protector,
                               bool* malformed) {
  auto text = base::ReadFile(path);
  if (!text) return base::Fail(text.error());
  auto sealed = base::Base64Decode(base::TrimSpace(*text));
  if (!sealed || sealed->empty()) {
    *malformed = true;
    return base::Failf("owner secret {} is damaged", path);
  }
  auto secret = protector.Unprotect(*sealed);
  if (!secret) return base::Fail(base::Wrap("owner secret " + path + ": ", secret.error()));
  if (secret->size() != kSecretSize) return base::Failf("owner secret {} is damaged", path);
  return secret;
}

base::Status Create(const std::string& path, const DataProtector& protector) {
  std::string secret(kSecretSize, '\0');
  if (auto st = base::RandomBytes(secret.data(), secret.size()); !st) return st;
  auto sealed = protector.Protect(secret);
  if (!sealed) return base::Fail(sealed.error());
  if (auto st = base::MkdirAll(base::DirName(path), 0755); !st) return st;
  auto st = base::WriteNewFile(path, base::Base64Encode(*sealed) + "\n", 0600);
  // Another process made it first: its secret is the one.
  if (!st && st.error().Is(base::ErrExist)) return {};
  return st;
}

// A file that does not read well may be one that another process has just created and not yet
// written whole: look again for a moment before calling it damaged or foreign.
base::Result<std::string> ReadSettled(const std::string& path, const DataProtector& protector,
                                      bool* malformed) {
  *malformed = false;
  auto secret = Read(path, protector, malformed);
  for (int i = 0; !secret && !secret.error().Is(base::ErrNotExist) && i < kRereads; ++i) {
    std::this_thread::sleep_for(kRereadPause);
    *malformed = false;
    secret = Read(path, protector, malformed);
  }
  return secret;
}

}  // namespace

std::string OwnerSecretPath() {
  return base::JoinPath(config::ConfigDir(), "owner_secret.dat");
}

base::Result<std::string> LoadOrCreateOwnerSecret(const std::string& path,
                                                  const DataProtector& protector) {
  // Threads of one process take turns, so only another process can be caught half-way.
  static std::mutex turns;
  std::lock_guard lock(turns);
  bool malformed = false;
  auto secret = ReadSettled(path, protector, &malformed);
  if (secret) return secret;
  if (malformed) {
    base::Log("owner secret:", secret.error(), "- moved aside, a new one is made");
    if (auto st = base::Rename(path, path + ".bad"); !st) return base::Fail(st.error());
  } else if (!secret.error().Is(base::ErrNotExist)) {
    return secret;
  }
  if (auto st = Create(path, protector); !st) return base::Fail(st.error());
  return ReadSettled(path, protector, &malformed);
}

}  // namespace storage
