/*
 * Builds the program's Platform, whose capturer and injector are created on first request under
 * one mutex and then shared by every caller; received files always go through
 * p2p::saveIncomingFile.
 */
#include "host/platform.h"

#include <mutex>

namespace host {
namespace {

class ProgramPlatform final : public Platform {
 public:
  std::shared_ptr<screen::Capturer> Capturer() override {
    std::lock_guard lock(mu_);
    // Connecting to the display waits for the first viewer.
    if (!capturer_) capturer_ = screen::NewPlatformCapturer();
    return capturer_;
  }
  std::shared_ptr<remoteinput::Injector> Injector() override {
    std::lock_guard lock(mu_);
    if (!injector_) injector_ = remoteinput::NewPlatformInjector();
    return injector_;
  }
  p2p::FileSaver FileSaver() override { return p2p::saveIncomingFile; }

 private:
  // Guards both lazy slots, so concurrent first calls still make only one object.
  std::mutex mu_;
  std::shared_ptr<screen::Capturer> capturer_;
  std::shared_ptr<remoteinput::Injector> injector_;
};

}  // namespace

std::unique_ptr<Platform> NewPlatform() {
  return std::make_unique<ProgramPlatform>();
}

}  // namespace host
