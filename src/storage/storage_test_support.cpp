/*
 * Sets up the storage tests' surroundings and lets them read back what they wrote. A global
 * environment gives the whole process a temporary home and configuration folder for the entire
 * run. Each StorageTest then fixes the host name, puts the executable path under its own folder
 * and points XDG_CONFIG_HOME at its own folder. TearDown clears both overrides and sets
 * XDG_CONFIG_HOME back to the value saved in SetUp. PayloadOf and FilesBelow let a test inspect
 * the files on disk afterwards.
 */
#include "storage/storage_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/crypto.h"
#include "base/files.h"
#include "base/json.h"
#include "base/paths.h"
#include "scoped_env.h"

namespace storage::testing {
namespace {

// No storage test may ever reach the real home folder of the user running the suite: the whole
// process gets a home and a configuration folder of its own.
class IsolatedHome : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<testsupport::TempDir>();
    testsupport::SetEnv("HOME", home_->path());
    testsupport::SetEnv("XDG_CONFIG_HOME", home_->File("config"));
  }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<testsupport::TempDir> home_;
};

// Registering during static initialisation hands the environment to gtest, which runs its SetUp
// before any test.
[[maybe_unused]] ::testing::Environment* const isolated_home =
    ::testing::AddGlobalTestEnvironment(new IsolatedHome);

}  // namespace

void StorageTest::SetUp() {
  base::testing::OverrideHostName("velmira-test-host");
  base::testing::OverrideExecutablePath(base::JoinPath(AppDir(), "velmira"));
  // Saved before the override so that TearDown can put back the folder the global environment
  // chose.
  saved_xdg_ = testsupport::GetEnv("XDG_CONFIG_HOME");
  testsupport::SetEnv("XDG_CONFIG_HOME", ConfigHome());
}

void StorageTest::TearDown() {
  base::testing::OverrideHostName(std::nullopt);
  base::testing::OverrideExecutablePath(std::nullopt);
  testsupport::SetEnv("XDG_CONFIG_HOME", saved_xdg_);
}

std::string PayloadOf(const std::string& path) {
  auto data = base::ReadFile(path);
  if (!data) return {};
  auto v = base::json::Unmarshal(*data);
  // A file that is not a JSON object with a string "p" yields empty, and so does a "p" that is not
  // Base64.
  if (!v || !v->is_object() || !v->contains("p") || !(*v)["p"].is_string()) return {};
  return base::Base64Decode((*v)["p"].get<std::string>()).value_or("");
}

std::vector<std::string> FilesBelow(const std::string& root) {
  std::vector<std::string> files;
  std::error_code ec;
  // The bytes are handed over as UTF-8, so a root containing non-ASCII characters names the same
  // folder.
  std::u8string root8(reinterpret_cast<const char8_t*>(root.data()), root.size());
  // With ec, a root that cannot be opened gives an empty list instead of an exception.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root8, ec)) {
    if (!entry.is_regular_file()) continue;
    std::u8string p = entry.path().u8string();
    files.emplace_back(reinterpret_cast<const char*>(p.data()), p.size());
  }
  return files;
}

}  // namespace storage::testing
