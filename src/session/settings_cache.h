// The program settings as the session reads them: once per event, from here. The record is kept
// and read from disk again only when the settings file changed (its modification time or size),
// so a change made in the window applies to the next connection, and an event handler does not
// parse and verify the signed file each time.
//
// Get may be called from any thread.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "storage/program_settings.h"

namespace session {

class settingsCache {
 public:
  // Reads `path` (config::SettingsPath() in the program) with storage::LoadProgramSettings.
  explicit settingsCache(std::string path);

  // The current record, or nothing when the file cannot be read (the callers then use the
  // defaults, as storage::LoadProgramSettings asks).
  std::optional<storage::ProgramSettings> Get();

 private:
  struct stamp {
    bool exists = false;
    std::filesystem::file_time_type modified{};
    uintmax_t size = 0;
    bool operator==(const stamp&) const = default;
  };
  stamp current() const;

  const std::filesystem::path path_;
  std::mutex mu_;
  std::optional<stamp> read_at_;  // the file as it was when `record_` was read
  std::optional<storage::ProgramSettings> record_;
};

}  // namespace session
