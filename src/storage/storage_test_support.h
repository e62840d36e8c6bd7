// Shared by the storage tests: every test runs with its own executable path (so its own data
// folder and signing key), a fixed host name and its own data-protection key folder.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "temp_dir.h"

namespace storage::testing {

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The folder of the (pretended) executable, where the data files live.
  std::string AppDir() const { return dir_.File("app"); }
  // $XDG_CONFIG_HOME of this test.
  std::string ConfigHome() const { return dir_.File("xdg"); }
  std::string KeyPath() const { return dir_.File("xdg/velmira/data-protection.key"); }
  const testsupport::TempDir& dir() const { return dir_; }
  // `code` in the stored (protected) form of another user, which this user cannot open: under
  // another key folder on Linux, a DPAPI blob changed in one byte on Windows.
  std::string ProtectedForAnotherUser(const std::string& code) const;

 private:
  testsupport::TempDir dir_;
  std::optional<std::string> saved_xdg_;
};

// The decoded "p" of the envelope in the file at `path`, unverified; empty when there is none.
std::string PayloadOf(const std::string& path);
// Every file below `root`, recursively.
std::vector<std::string> FilesBelow(const std::string& root);

}  // namespace storage::testing
