/*
 * Formats each injection call as one line and appends it under a mutex; Calls returns a copy, so a
 * test can read while calls still arrive.
 */
#include "screen/recording_injector.h"

#include <fmt/format.h>

namespace testsupport {

std::vector<std::string> RecordingInjector::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

void RecordingInjector::Clear() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

void RecordingInjector::SetCursorPos(int x, int y) {
  Add(fmt::format("move {} {}", x, y));
}

void RecordingInjector::MouseEvent(uint32_t flags, int32_t data) {
  // E.g. flags 0x2 and data 120 record "mouse 0x0002 120".
  Add(fmt::format("mouse 0x{:04X} {}", flags, data));
}

void RecordingInjector::TapVirtualKey(uint16_t vk) {
  Add(fmt::format("key 0x{:02X}", vk));
}

void RecordingInjector::TypeCharacter(char32_t c) {
  Add(fmt::format("char U+{:04X}", uint32_t(c)));
}

void RecordingInjector::Add(std::string call) {
  std::lock_guard lock(mu_);
  calls_.push_back(std::move(call));
}

}  // namespace testsupport
