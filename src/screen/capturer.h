// The screen-capture platform layer.
//
// A Capturer gives the number of active displays, the bounds of one display in desktop
// coordinates, and the pixels of a desktop rectangle. Implementations are thread-safe: the picture
// streams of several connections and their input handling call one capturer at once. The host's
// platform (host/platform.h) makes the capturer and hands it to each connection.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "screen/image.h"

namespace screen {

// One active display as the platform knows it.
struct Monitor {
  std::string
      name;  // the platform's name of it (X11: the RandR monitor; Windows: the device); may be ""
  Rect bounds;  // desktop coordinates, maximum corner exclusive
  bool primary = false;
  bool operator==(const Monitor&) const = default;
};

class Capturer {
 public:
  virtual ~Capturer() = default;

  // Number of active displays; 0 when the screen cannot be reached at all.
  virtual int NumActiveDisplays() = 0;
  // Bounds of display `index` in desktop coordinates (maximum corner exclusive). Display 0 is the
  // primary one. Fails for an index that does not exist.
  virtual base::Result<Rect> DisplayBounds(int index) = 0;
  // Every active display in index order (element i has the bounds of DisplayBounds(i)). This
  // default has no names and takes display 0 as the primary one.
  virtual std::vector<Monitor> Monitors();
  // The pixels of `area` (desktop coordinates) as an image whose rect is (0, 0, width, height).
  virtual base::Result<RGBAImage> CaptureRect(Rect area) = 0;

  // The pixels of `area` handed to `use` as a view that is valid only during the call. A capturer
  // whose own buffer holds them (X11's shared memory) skips the RGBA copy, so a frame that is only
  // encoded costs one pass less; this default captures with CaptureRect. `use` is not called on
  // failure. Several threads may be inside `use` at once, each with its own buffer.
  virtual base::Status CaptureView(Rect area, const std::function<void(const PixelView&)>& use);
};

// The capturer of this platform for the default display (X11: $DISPLAY; Windows: the desktop).
// Connecting may be deferred to the first call, so construction does not fail.
std::unique_ptr<Capturer> NewPlatformCapturer();

// The bounds of display 0 in desktop coordinates (the display the capture functions grab; input
// injection addresses the same one).
base::Result<Rect> PrimaryDisplayBounds(Capturer& capturer);

}  // namespace screen
