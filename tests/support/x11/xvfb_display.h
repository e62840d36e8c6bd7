// An Xvfb X server of a test's own, on a display number Xvfb picks itself. POSIX only.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

class XvfbDisplay {
 public:
  // Starts Xvfb with one screen of `width`×`height`×24 and waits until it accepts clients.
  // Throws std::runtime_error when it does not start within ten seconds.
  explicit XvfbDisplay(int width = 1920, int height = 1080);
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // The DISPLAY value, ":N".
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace testsupport
