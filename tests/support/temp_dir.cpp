/*
 * Creates a uniquely named directory under the system temporary directory and removes it on
 * destruction; TempHome also points base's home directory and $HOME at it. Paths are held as UTF-8
 * strings and converted through char8_t at each filesystem call.
 */
#include "temp_dir.h"

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string_view>

#include "base/paths.h"
#include "scoped_env.h"

namespace testsupport {
namespace {

// Paths are UTF-8 text in the program; std::filesystem takes them as such only from char8_t.
std::filesystem::path FsPath(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string Utf8(const std::filesystem::path& p) {
  std::u8string s = p.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

}  // namespace

TempDir::TempDir() {
  std::filesystem::path root = std::filesystem::temp_directory_path();
  std::random_device rd;
  // A name that already exists makes create_directory return false, so another random name is
  // drawn; after 100 failures construction throws.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = root / ("velmira_test_" + std::to_string(rd()));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = Utf8(candidate);
      return;
    }
  }
  throw std::runtime_error("no fresh temporary directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Errors are ignored, so the destructor never throws.
  std::filesystem::remove_all(FsPath(path_), ec);
}

std::string TempDir::File(const std::string& name) const {
  // make_preferred turns separators into the platform's own, e.g. backslashes on Windows.
  return Utf8((FsPath(path_) / FsPath(name)).make_preferred());
}

// The TempDir base is built first, so path() already names the new directory here.
TempHome::TempHome() : home_env_("HOME", path()) {
  base::testing::OverrideHomeDir(path());
}

TempHome::~TempHome() {
  base::testing::OverrideHomeDir(std::nullopt);
}

}  // namespace testsupport
