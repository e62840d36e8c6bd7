// The X11 capturer: monitors from XRandR (the primary one first), pixels of the root window
// through MIT-SHM with one shared-memory segment reused between frames, or through XGetImage when
// the server offers no MIT-SHM (a remote display).
#pragma once

#include <memory>
#include <string>

#include "screen/capturer.h"

namespace screen {

// A capturer of the X display `display_name` ("" for $DISPLAY). The connection is opened on first
// use and kept; a display that cannot be opened counts as no active display, and the next call
// tries again.
std::unique_ptr<Capturer> NewX11Capturer(std::string display_name);

}  // namespace screen
