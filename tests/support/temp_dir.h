// A fresh directory under the system temporary directory, removed with everything in it when the
// object goes away.
#pragma once

#include <optional>
#include <string>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path()/name
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// A temporary directory that is $HOME while the object lives (for code that writes to
// ~/Downloads and the like); the previous value, or its absence, comes back afterwards. Not for
// tests whose threads read the environment while another test changes it.
class TempHome : public TempDir {
 public:
  TempHome();
  ~TempHome();

 private:
  std::optional<std::string> old_home_;
};

}  // namespace testsupport
