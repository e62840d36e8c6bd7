// Screen capture for the picture streams: display 0 as an image (scaled down to a maximum width)
// or as a finished JPEG frame, with black or empty captures reported as an error.
//
// The functions capture with the capturer they are given (the host's, from its platform), keep no
// state between calls and may be called from any thread at once; each call captures once, with
// no retries, and logs each failure once.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/error.h"
#include "screen/capturer.h"
#include "screen/image.h"

namespace screen {

// A captured, JPEG-encoded screen image.
struct Frame {
  std::string Data;  // one complete JPEG image
  int Width = 0;     // size of the encoded image (after scaling, not the screen's size)
  int Height = 0;
  std::chrono::system_clock::time_point CapturedAt;  // taken right after encoding finished
};

// Maximum widths below this are raised to it.
inline constexpr int kMinWidthLimit = 320;
// The JPEG quality used when none (0 or less) is given.
inline constexpr int kDefaultJPEGQuality = 75;

// The error of a capture that looks black or empty (a minimised remote-desktop client window);
// senders recognise it with err.Is(ErrBlankCapture).
extern const base::Error ErrBlankCapture;
// The error when the capturer reports no active display.
extern const base::Error ErrNoDisplay;

// Display 0, scaled with Lanczos-3 to `max_width` (raised to 320) when it is wider; the image's
// rect starts at (0, 0).
base::Result<RGBAImage> CaptureScreenImage(Capturer& capturer, int max_width);

// Display 0 as one JPEG at `quality` (0 or less: 75), scaled as CaptureScreenImage does.
base::Result<Frame> CaptureFullScreenJPEGMax(Capturer& capturer, int quality, int max_width);

// The two halves of CaptureFullScreenJPEGMax, for a sender that looks at the pixels before it
// decides to encode them. CaptureScreenView lends display 0, exactly as captured, to `use` in the
// capturer's own buffer (in its pixel order) for the duration of the call; a failed or blank
// capture is logged and returned as by CaptureScreenImage, and `use` is not called then.
base::Status CaptureScreenView(Capturer& capturer,
                               const std::function<void(const PixelView&)>& use);
// EncodeFrameJPEG encodes captured pixels as CaptureFullScreenJPEGMax does: scaled with Lanczos-3
// to `max_width` (raised to 320) when wider, at `quality` (0 or less: 75).
base::Result<Frame> EncodeFrameJPEG(const PixelView& pixels, int quality, int max_width);

// The part of `img` inside `r`, in the same coordinates; shares pixels with `img`.
RGBAImage SubImage(const RGBAImage& img, Rect r);

// True when the image is taken to be blank: mean luma of a sparse sample grid below 6 of 255.
bool isLikelyBlankFrame(const RGBAImage& img);

}  // namespace screen
