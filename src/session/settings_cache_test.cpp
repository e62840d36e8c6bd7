// The session's settings: read again when the file changes, not on every event.
#include "session/settings_cache.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/paths.h"
#include "config/config.h"
#include "temp_dir.h"

namespace session {
namespace {

class SettingsCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { base::testing::OverrideExecutablePath(dir_.File("velmira")); }
  void TearDown() override { base::testing::OverrideExecutablePath(std::nullopt); }

  void Save(const std::string& mode) {
    storage::ProgramSettings s = storage::DefaultProgramSettings();
    s.StreamMode = mode;
    ASSERT_TRUE(storage::SaveProgramSettings(&s));
  }

  testsupport::TempDir dir_;
};

TEST_F(SettingsCacheTest, AChangedFileIsReadAgainAndAnUnchangedOneIsNot) {
  settingsCache cache(config::SettingsPath());
  auto first = cache.Get();  // no file yet: the defaults, written
  ASSERT_TRUE(first);
  EXPECT_EQ(first->StreamMode, "jpeg");

  Save("tiles");
  auto tiles = cache.Get();
  ASSERT_TRUE(tiles);
  EXPECT_EQ(tiles->StreamMode, "tiles");

  // Another record of the same size, with the time stamp put back: to the cache the file did not
  // change, so it answers from what it read.
  std::filesystem::path path(config::SettingsPath());
  auto stamp = std::filesystem::last_write_time(path);
  auto size = std::filesystem::file_size(path);
  Save("video");
  ASSERT_EQ(std::filesystem::file_size(path), size);
  std::filesystem::last_write_time(path, stamp);
  EXPECT_EQ(cache.Get()->StreamMode, "tiles");

  std::filesystem::last_write_time(path, stamp + std::chrono::seconds(1));
  EXPECT_EQ(cache.Get()->StreamMode, "video");
}

TEST_F(SettingsCacheTest, AnUnreadableFileGivesNoRecordUntilItIsFixed) {
  settingsCache cache(config::SettingsPath());
  // A directory where the file should be cannot be read; LoadProgramSettings leaves it alone.
  std::filesystem::create_directories(config::SettingsPath());
  EXPECT_FALSE(cache.Get());
  std::filesystem::remove(config::SettingsPath());
  Save("tiles");
  auto fixed = cache.Get();
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->StreamMode, "tiles");
}

}  // namespace
}  // namespace session
