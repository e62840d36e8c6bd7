/*
 * Builds the four shared queues from Options and stops them, in the header's order, on Shutdown or
 * on destruction.
 */
#include "base/runtime.h"

namespace base {

Runtime::Runtime() : Runtime(Options{}) {}

Runtime::Runtime(Options options)
    : signaling_("signaling"),
      session_("session"),
      io_("io", options.ioThreads),
      timers_("timers") {}

Runtime::~Runtime() {
  Shutdown();
}

std::unique_ptr<SerialExecutor> Runtime::NewConnectionQueue(std::string name) {
  // The runtime keeps no reference to these queues, so Shutdown leaves them to their owners.
  return std::make_unique<SerialExecutor>(std::move(name));
}

std::function<void(std::function<void()>)> Runtime::PostIO() {
  return [this](std::function<void()> fn) { io_.Post(std::move(fn)); };
}

void Runtime::Shutdown() {
  io_.Stop();
  session_.Stop();
  signaling_.Stop();
  timers_.Stop();
}

}  // namespace base
