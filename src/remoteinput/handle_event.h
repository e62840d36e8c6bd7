// Host-side replay of the viewer's input events on display 0 (the display the picture streams
// capture), through the injector of the connection's target.
//
// HandleEvent runs on the message queue of the connection that received the event, one event at
// a time per connection; it keeps no state, so events of two viewers may interleave.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "inputproto/event.h"
#include "remoteinput/injector.h"
#include "screen/capturer.h"

namespace remoteinput {

// Windows virtual-key codes of the special keys.
inline constexpr uint16_t kVKBack = 0x08, kVKTab = 0x09, kVKReturn = 0x0D, kVKEscape = 0x1B,
                          kVKSpace = 0x20, kVKPrior = 0x21, kVKNext = 0x22, kVKEnd = 0x23,
                          kVKHome = 0x24, kVKLeft = 0x25, kVKUp = 0x26, kVKRight = 0x27,
                          kVKDown = 0x28, kVKDelete = 0x2E;

// Where one connection's events land: the injector that performs them and the capturer whose
// display 0 the viewer sees (pointer positions are fractions of its bounds). Both outlive the
// calls; the host object holds them.
struct InputTarget {
  Injector& injector;
  screen::Capturer& display;
};

// Performs one event: "mm" move, "md"/"mu" button press/release, "wh" wheel, "kr" character,
// "kk" special key. Any other type is logged ("remoteinput: неизвестный тип <type>") and dropped.
void HandleEvent(const InputTarget& to, const inputproto::Event& ev);

// The helpers HandleEvent is made of.

// Moves the pointer to the fraction (x, y) of display 0, each clamped to 0..1 (NaN: 0), truncated
// toward zero to whole pixels; x = 1 is the first pixel beyond the right edge. Does nothing when
// display 0 cannot be found.
void moveNorm(const InputTarget& to, double x, double y);
// Button 0 left, 1 right, 2 middle; others do nothing.
void buttonDown(Injector& injector, int64_t b);
void buttonUp(Injector& injector, int64_t b);
// Vertical then horizontal wheel, each amount clamped to ±32767 and skipped when 0.
void wheel(Injector& injector, int64_t dy, int64_t dx);
// Types the character `r`; values that are not Unicode scalar values are ignored.
void sendUnicode(Injector& injector, int32_t r);
// Presses and releases the special key `name`; unknown names do nothing.
void sendSpecialKey(Injector& injector, std::string_view name);
// The virtual-key code of one of the 17 special key names (exact, case-sensitive match).
std::optional<uint16_t> mapKeyNameToVK(std::string_view name);
// `v` limited to 0..1; NaN becomes 0.
double clamp01(double v);
// One mouse_event call through the injector.
void mouseEvent(Injector& injector, uint32_t flags, int32_t data);

}  // namespace remoteinput
