#include "screen/capture.h"

#include <algorithm>

#include "base/log.h"
#include "screen/capturer.h"
#include "screen/jpeg.h"
#include "screen/scale.h"

namespace screen {

const base::Error ErrBlankCapture("captured frame is blank (RDP minimized or no desktop image)");
const base::Error ErrNoDisplay("no active display for screen capture");

namespace {

constexpr double kBlankLumaThreshold = 6;

// Display 0 exactly as captured, or the logged error.
base::Result<RGBAImage> CaptureDisplay0() {
  std::shared_ptr<Capturer> capturer = CurrentCapturer();
  if (capturer->NumActiveDisplays() <= 0) {
    base::Log("screenshot: нет активных дисплеев");
    return base::Fail(ErrNoDisplay);
  }
  auto img = capturer->DisplayBounds(0).and_then(
      [&](Rect bounds) { return capturer->CaptureRect(bounds); });
  if (!img) {
    base::Log("screenshot:", img.error());
    return img;
  }
  if (isLikelyBlankFrame(*img)) {
    base::Log(
        "screenshot: пустой/чёрный кадр — часто свёрнутое окно RDP; разверните RDP или см. "
        "docs/rdp-remote-desktop.md");
    return base::Fail(ErrBlankCapture);
  }
  return img;
}

// Height of a width × height picture scaled to `max_width` (double precision, truncated).
int ScaledHeight(int width, int height, int max_width) {
  return int(double(height) * double(max_width) / double(width));
}

}  // namespace

base::Result<RGBAImage> CaptureScreenImage(int max_width) {
  max_width = std::max(max_width, kMinWidthLimit);
  auto img = CaptureDisplay0();
  if (!img || max_width >= img->Width()) return img;
  return ScaleLanczos(*img, max_width, ScaledHeight(img->Width(), img->Height(), max_width));
}

base::Result<Frame> CaptureFullScreenJPEGMax(int quality, int max_width) {
  max_width = std::max(max_width, kMinWidthLimit);
  auto img = CaptureDisplay0();
  if (!img) return base::Fail(img.error());
  if (quality <= 0) quality = kDefaultJPEGQuality;
  Frame frame;
  base::Result<std::string> jpeg;
  if (max_width >= img->Width()) {
    frame.Width = img->Width();
    frame.Height = img->Height();
    jpeg = EncodeJPEG(*img, quality);
  } else {
    // Scaling straight into the encoder's Y'CbCr planes skips an RGBA image and the encoder's own
    // colour conversion: about a third of the cost of scaling to RGBA first.
    frame.Width = max_width;
    frame.Height = ScaledHeight(img->Width(), img->Height(), max_width);
    jpeg =
        ScaleLanczosToYUV420(*img, frame.Width, frame.Height).and_then([&](const YUV420Image& yuv) {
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
  const Rect& r = img.rect();
  if (r.Dx() <= 0 || r.Dy() <= 0) return true;
  int step = std::max(r.Dx() / 64, 4);
  int64_t sum = 0, count = 0;
  for (int y = r.y0; y < r.y1; y += step) {
    for (int x = r.x0; x < r.x1; x += step) {
      const uint8_t* p = img.PixAt(x, y);
      sum += (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
      ++count;
    }
  }
  if (count == 0) return true;
  return double(sum) / double(count) < kBlankLumaThreshold;
}

base::Result<Rect> PrimaryDisplayBounds() {
  return CurrentCapturer()->DisplayBounds(0);
}

}  // namespace screen
