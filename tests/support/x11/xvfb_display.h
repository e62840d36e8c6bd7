// An Xvfb X server of a test's own at 24 bits per pixel; the short form of Xvfb for tests that
// need nothing but a display name.
#pragma once

#include <string>

#include "x11/xvfb.h"

namespace testsupport {

class XvfbDisplay {
 public:
  explicit XvfbDisplay(int width = 1920, int height = 1080)
      : server_(Xvfb::Options{width, height}) {}
  // The DISPLAY value, ":N".
  const std::string& name() const { return server_.display(); }

 private:
  Xvfb server_;
};

}  // namespace testsupport
