/*
 * Gives each FilesTest a new folder under the temporary folder, named from eight random bytes in
 * hex, made before the test and deleted recursively afterwards with errors ignored.
 */
#include "base/files_test_support.h"

#include <filesystem>

#include "base/crypto.h"

namespace base {

void FilesTest::SetUp() {
  char salt[8];
  ASSERT_TRUE(RandomBytes(salt, sizeof salt));
  dir_ = JoinPath(TempDir(), "velmira_files_" + HexEncode(std::string_view(salt, sizeof salt)));
  ASSERT_TRUE(MkdirAll(dir_, 0755));
}

void FilesTest::TearDown() {
  std::error_code ec;
  std::filesystem::remove_all(
      std::u8string(reinterpret_cast<const char8_t*>(dir_.data()), dir_.size()), ec);
}

}  // namespace base
