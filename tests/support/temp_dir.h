// A fresh directory under the system temporary directory, removed with everything in it when the
// object goes away.
#pragma once

#include <optional>
#include <string>

#include "scoped_env.h"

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

// A temporary directory that is the user's home folder while the object lives (for code that
// writes to ~/Downloads and the like): base::HomeDir answers it and $HOME holds it (for child
// processes); both come back afterwards. Not for tests whose threads read the environment while
// another test changes it.
class TempHome : public TempDir {
 public:
  TempHome();
  ~TempHome();

 private:
  ScopedEnv home_env_;
};

}  // namespace testsupport
