// A host platform of the test's devices (typically a FakeCapturer and a RecordingInjector) and,
// unless the test gives another saver, the program's own (files into ~/Downloads: give the test a
// home of its own). Every host object made with it shares the same devices, as the program's
// platform does.
#pragma once

#include <memory>

#include "host/platform.h"
#include "screen/fake_capturer.h"
#include "screen/recording_injector.h"

namespace testsupport {

class FakePlatform : public host::Platform {
 public:
  FakePlatform(std::shared_ptr<screen::Capturer> capturer,
               std::shared_ptr<remoteinput::Injector> injector,
               p2p::FileSaver saver = p2p::saveIncomingFile);

  std::shared_ptr<screen::Capturer> Capturer() override { return capturer_; }
  std::shared_ptr<remoteinput::Injector> Injector() override { return injector_; }
  p2p::FileSaver FileSaver() override { return saver_; }

 private:
  std::shared_ptr<screen::Capturer> capturer_;
  std::shared_ptr<remoteinput::Injector> injector_;
  p2p::FileSaver saver_;
};

}  // namespace testsupport
