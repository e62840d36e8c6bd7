// The input-injection platform layer: what HandleEvent drives. The host's platform
// (host/platform.h) makes the injector and hands it to each connection.
//
// The interface speaks the vocabulary of the Windows input functions, which the host's event
// handling was designed around: mouse_event flags and wheel data, virtual-key codes. The X11
// injector translates them into XTest events. Implementations are thread-safe: the message
// handlers of several connections inject at once.
#pragma once

#include <cstdint>
#include <memory>

namespace remoteinput {

// mouse_event flags.
inline constexpr uint32_t kMouseLeftDown = 0x0002;
inline constexpr uint32_t kMouseLeftUp = 0x0004;
inline constexpr uint32_t kMouseRightDown = 0x0008;
inline constexpr uint32_t kMouseRightUp = 0x0010;
inline constexpr uint32_t kMouseMiddleDown = 0x0020;
inline constexpr uint32_t kMouseMiddleUp = 0x0040;
inline constexpr uint32_t kMouseWheel = 0x0800;
inline constexpr uint32_t kMouseHWheel = 0x1000;
// One notch of the wheel in wheel-delta units.
inline constexpr int32_t kWheelDelta = 120;

class Injector {
 public:
  virtual ~Injector() = default;

  // Moves the pointer to (x, y) in desktop coordinates.
  virtual void SetCursorPos(int x, int y) = 0;
  // One mouse_event call with `flags` (kMouse*) and, for the wheel flags, the amount (positive:
  // up or right). Position and extra information are zero.
  virtual void MouseEvent(uint32_t flags, int32_t data) = 0;
  // Presses and releases the key of a Windows virtual-key code, without modifiers.
  virtual void TapVirtualKey(uint16_t vk) = 0;
  // Presses and releases a key that types `c`, a Unicode scalar value (any plane).
  virtual void TypeCharacter(char32_t c) = 0;
};

// The injector of this platform for the default display. Connecting may be deferred to the first
// call; failures are logged, not thrown.
std::unique_ptr<Injector> NewPlatformInjector();

}  // namespace remoteinput
