#include "storage/storage_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "base/crypto.h"
#include "base/files.h"
#include "base/json.h"
#include "base/paths.h"

namespace storage::testing {
namespace {

// No storage test may ever reach the real home folder of the user running the suite: the whole
// process gets a home and a configuration folder of its own.
class IsolatedHome : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<testsupport::TempDir>();
    setenv("HOME", home_->path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", home_->File("config").c_str(), 1);
  }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<testsupport::TempDir> home_;
};

[[maybe_unused]] ::testing::Environment* const isolated_home =
    ::testing::AddGlobalTestEnvironment(new IsolatedHome);

}  // namespace

void StorageTest::SetUp() {
  base::testing::OverrideHostName("velmira-test-host");
  base::testing::OverrideExecutablePath(base::JoinPath(AppDir(), "velmira"));
  if (const char* xdg = getenv("XDG_CONFIG_HOME")) saved_xdg_ = xdg;
  setenv("XDG_CONFIG_HOME", ConfigHome().c_str(), 1);
}

void StorageTest::TearDown() {
  base::testing::OverrideHostName(std::nullopt);
  base::testing::OverrideExecutablePath(std::nullopt);
  if (saved_xdg_) {
    setenv("XDG_CONFIG_HOME", saved_xdg_->c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

std::string PayloadOf(const std::string& path) {
  auto data = base::ReadFile(path);
  if (!data) return {};
  auto v = base::json::Unmarshal(*data);
  if (!v || !v->is_object() || !v->contains("p") || !(*v)["p"].is_string()) return {};
  return base::Base64Decode((*v)["p"].get<std::string>()).value_or("");
}

std::vector<std::string> FilesBelow(const std::string& root) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  return files;
}

}  // namespace storage::testing
