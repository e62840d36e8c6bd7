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

#include "base/error.h"
#include "storage/program_settings.h"

namespace session {

class settingsCache {
 public:
  // Reads `path` (config::SettingsPath() in the program) with storage::LoadProgramSettings.
  explicit settingsCache(std::string path);

  // The current record, or why the file cannot be read (each caller decides what to do then:
  // the outbound side uses the defaults, a host serves only view-only and asks first).
  base::Result<storage::ProgramSettings> Get();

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
  base::Result<storage::ProgramSettings> record_ = base::Fail("not read yet");
};

}  // namespace session
