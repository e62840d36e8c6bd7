// Baseline JPEG through TurboJPEG. Thread-safe: every thread keeps its own codec handles.
// Encoding is deterministic: the same pixels at the same quality give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "screen/image.h"
#include "screen/scale.h"

namespace screen {

// 4:2:0 chroma subsampling, quality 1..100 (values outside are clamped); alpha is ignored.
base::Result<std::string> EncodeJPEG(const RGBAImage& img, int quality);
// The same encoding straight from borrowed pixels in either byte order.
base::Result<std::string> EncodeJPEG(const PixelView& pixels, int quality);
// The same encoding from a full-range Y'CbCr 4:2:0 picture (see ScaleLanczosToYUV420).
base::Result<std::string> EncodeJPEG(const YUV420Image& img, int quality);
// The picture size a JPEG's header announces, read without decoding any pixel (microseconds).
struct JPEGHeader {
  int width = 0;
  int height = 0;
  int64_t Pixels() const { return int64_t(width) * height; }
};
base::Result<JPEGHeader> ReadJPEGHeader(std::string_view data);

// The decoded picture with its rect at (0, 0), alpha 255. Decoding stops at the first damage
// (a truncated or corrupt stream): it costs no more than the data that is there.
base::Result<RGBAImage> DecodeJPEG(std::string_view data);
// The same, but a picture whose header announces more than `max_pixels` pixels fails with
// "jpeg: image too large" before any pixel memory is taken (for pictures from a peer).
base::Result<RGBAImage> DecodeJPEG(std::string_view data, int64_t max_pixels);

}  // namespace screen
