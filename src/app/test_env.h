// Test fixture helpers for the entry's tests: a private temporary directory as $TMPDIR and no
// display, so failure messages land in files of the test and no message box ever opens.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "temp_dir.h"

namespace app::testenv {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const std::optional<std::string>& v) {
    if (v) {
      setenv(name_, v->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

// $TMPDIR is `tmp`'s directory and there is no display while it exists.
class NoDisplayTmp {
 public:
  explicit NoDisplayTmp(const testsupport::TempDir& tmp)
      : tmpdir_("TMPDIR", tmp.path()),
        display_("DISPLAY", std::nullopt),
        wayland_("WAYLAND_DISPLAY", std::nullopt) {}

 private:
  ScopedEnv tmpdir_;
  ScopedEnv display_;
  ScopedEnv wayland_;
};

}  // namespace app::testenv
