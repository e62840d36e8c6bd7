#include "session/settings_cache.h"

namespace session {
namespace {

// The UTF-8 path as the platform's path (on Windows the bytes are not the ANSI code page).
std::filesystem::path FromUTF8(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

}  // namespace

settingsCache::settingsCache(std::string path) : path_(FromUTF8(path)) {}

settingsCache::stamp settingsCache::current() const {
  std::error_code ec;
  stamp s;
  s.modified = std::filesystem::last_write_time(path_, ec);
  if (ec) return s;
  s.size = std::filesystem::file_size(path_, ec);
  if (ec) return {};
  s.exists = true;
  return s;
}

base::Result<storage::ProgramSettings> settingsCache::Get() {
  std::lock_guard lock(mu_);
  stamp now = current();
  if (read_at_ && *read_at_ == now) return record_;
  record_ = storage::LoadProgramSettings();
  // Loading may have written the defaults: the stamp is taken after it, so that write is no
  // change to read again.
  read_at_ = current();
  return record_;
}

}  // namespace session
