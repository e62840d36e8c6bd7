#include "screen/capture.h"

#include <algorithm>
#include <functional>

#include "base/log.h"
#include "screen/capturer.h"
#include "screen/jpeg.h"
#include "screen/scale.h"

namespace screen {

const base::Error ErrBlankCapture("captured frame is blank (RDP minimized or no desktop image)");
const base::Error ErrNoDisplay("no active display for screen capture");

namespace {

constexpr double kBlankLumaThreshold = 6;

// The blank test on pixels in either byte order.
bool IsBlank(const PixelView& px) {
  if (px.width <= 0 || px.height <= 0) return true;
  int step = std::max(px.width / 64, 4);
  int red = px.order == PixelOrder::kRGBA ? 0 : 2, blue = 2 - red;
  int64_t sum = 0, count = 0;
  for (int y = 0; y < px.height; y += step) {
    const uint8_t* row = px.data + ptrdiff_t(y) * px.stride;
    for (int x = 0; x < px.width; x += step) {
      const uint8_t* p = row + ptrdiff_t(x) * 4;
      sum += (299 * p[red] + 587 * p[1] + 114 * p[blue]) / 1000;
      ++count;
    }
  }
  if (count == 0) return true;
  return double(sum) / double(count) < kBlankLumaThreshold;
}

// The bounds of display 0, or the logged error.
base::Result<Rect> Display0Bounds(Capturer& capturer) {
  if (capturer.NumActiveDisplays() <= 0) {
    base::Log("screenshot: нет активных дисплеев");
    return base::Fail(ErrNoDisplay);
  }
  auto bounds = capturer.DisplayBounds(0);
  if (!bounds) base::Log("screenshot:", bounds.error());
  return bounds;
}

// The capture facility's error, logged and returned unchanged.
base::Error CaptureFailed(const base::Error& err) {
  base::Log("screenshot:", err);
  return err;
}

base::Error BlankCapture() {
  base::Log(
      "screenshot: пустой/чёрный кадр — часто свёрнутое окно RDP; разверните RDP или см. "
      "docs/rdp-remote-desktop.md");
  return ErrBlankCapture;
}

// Display 0 exactly as captured, as an image of its own.
base::Result<RGBAImage> CaptureDisplay0(Capturer& capturer) {
  auto bounds = Display0Bounds(capturer);
  if (!bounds) return base::Fail(bounds.error());
  auto img = capturer.CaptureRect(*bounds);
  if (!img) return base::Fail(CaptureFailed(img.error()));
  if (IsBlank(img->View())) return base::Fail(BlankCapture());
  return img;
}

// Display 0 exactly as captured, lent to `use` in the capturer's own buffer (in its pixel order)
// for the duration of the call; `use` is not called when the capture fails or is blank.
base::Status WithDisplay0(Capturer& capturer, const std::function<void(const PixelView&)>& use) {
  auto bounds = Display0Bounds(capturer);
  if (!bounds) return base::Fail(bounds.error());
  bool blank = false;
  base::Status st = capturer.CaptureView(*bounds, [&](const PixelView& px) {
    blank = IsBlank(px);
    if (!blank) use(px);
  });
  if (!st) return base::Fail(CaptureFailed(st.error()));
  if (blank) return base::Fail(BlankCapture());
  return {};
}

// Height of a width × height picture scaled to `max_width` (double precision, truncated).
int ScaledHeight(int width, int height, int max_width) {
  return int(double(height) * double(max_width) / double(width));
}

}  // namespace

base::Result<RGBAImage> CaptureScreenImage(Capturer& capturer, int max_width) {
  max_width = std::max(max_width, kMinWidthLimit);
  auto img = CaptureDisplay0(capturer);
  if (!img || max_width >= img->Width()) return img;
  return ScaleLanczos(*img, max_width, ScaledHeight(img->Width(), img->Height(), max_width));
}

base::Result<Frame> CaptureFullScreenJPEGMax(Capturer& capturer, int quality, int max_width) {
  base::Result<Frame> frame = base::Fail("jpeg: nothing captured");
  base::Status st = WithDisplay0(
      capturer, [&](const PixelView& px) { frame = EncodeFrameJPEG(px, quality, max_width); });
  if (!st) return base::Fail(st.error());
  return frame;
}

base::Status CaptureScreenView(Capturer& capturer,
                               const std::function<void(const PixelView&)>& use) {
  return WithDisplay0(capturer, use);
}

base::Result<Frame> EncodeFrameJPEG(const PixelView& px, int quality, int max_width) {
  max_width = std::max(max_width, kMinWidthLimit);
  if (quality <= 0) quality = kDefaultJPEGQuality;
  Frame frame;
  base::Result<std::string> jpeg = base::Fail("jpeg: nothing captured");
  if (max_width >= px.width) {
    // Encoded straight from the capturer's buffer: no RGBA copy of the frame.
    frame.Width = px.width;
    frame.Height = px.height;
    jpeg = EncodeJPEG(px, quality);
  } else {
    // Scaling straight into the encoder's Y'CbCr planes skips an RGBA image and the encoder's own
    // colour conversion: about a third of the cost of scaling to RGBA first.
    frame.Width = max_width;
    frame.Height = ScaledHeight(px.width, px.height, max_width);
    jpeg =
        ScaleLanczosToYUV420(px, frame.Width, frame.Height).and_then([&](const YUV420Image& yuv) {
          return EncodeJPEG(yuv, quality);
        });
  }
  if (!jpeg) return base::Fail(jpeg.error());
  frame.Data = std::move(*jpeg);
  frame.CapturedAt = std::chrono::system_clock::now();
  return frame;
}

RGBAImage SubImage(const RGBAImage& img, Rect r) {
  return img.SubImage(r);
}

bool isLikelyBlankFrame(const RGBAImage& img) {
  return IsBlank(img.View());
}

}  // namespace screen
