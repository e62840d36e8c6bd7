// The X11 injector: XTest motion, button and key events on one display.
//
//  - buttons: left, right, middle are X buttons 1, 3, 2; the vertical wheel is buttons 4 (up) and
//    5 (down), the horizontal one 6 (left) and 7 (right), one click per 120 units (smaller amounts
//    add up until they make a click);
//  - special keys: the X keysym of the virtual key, on the keycode that carries it;
//  - characters: the character's keysym put on a spare keycode, pressed and released; receivers
//    look a key up when they handle it, and taking the keysym away at once lost keys, so a keycode
//    keeps its character at least 250 ms and gets its old keysyms back after 2 s without use.
//    Up to 16 spare keycodes are used in turn, so typing waits only beyond 64 new characters per
//    second.
#pragma once

#include <memory>
#include <string>

#include "remoteinput/injector.h"

namespace remoteinput {

// An injector for the X display `display_name` ("" for $DISPLAY), connected on first use; when
// the display or its XTest extension cannot be reached, the failure is logged once and events are
// dropped, and later calls try again.
std::unique_ptr<Injector> NewX11Injector(std::string display_name);

}  // namespace remoteinput
