// An Injector that records what it is asked to do instead of doing it, for tests of event
// handling, the host objects and the session. Thread-safe.
//
// Each call is one line: "move X Y", "mouse 0xFLAGS DATA" (flags as four hex digits),
// "key 0xVK" (two hex digits), "char U+XXXX" (at least four hex digits).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "remoteinput/injector.h"

namespace testsupport {

class RecordingInjector : public remoteinput::Injector {
 public:
  std::vector<std::string> Calls() const;
  void Clear();

  void SetCursorPos(int x, int y) override;
  void MouseEvent(uint32_t flags, int32_t data) override;
  void TapVirtualKey(uint16_t vk) override;
  void TypeCharacter(char32_t c) override;

 private:
  void Add(std::string call);
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

}  // namespace testsupport
