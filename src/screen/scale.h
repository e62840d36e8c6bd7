// Lanczos-3 resampling through libswscale. Thread-safe: every thread keeps its own scaler contexts.
#pragma once

#include <cstdint>
#include <memory>

#include "base/error.h"
#include "screen/image.h"

namespace screen {

// `src` resampled to exactly width × height (the aspect ratio is not kept); rect at (0, 0).
base::Result<RGBAImage> ScaleLanczos(const RGBAImage& src, int width, int height);

// A planar full-range (JPEG) Y'CbCr 4:2:0 picture, BT.601 matrix: the JPEG encoder's own input,
// so a scaled frame goes to the encoder without an RGBA image in between.
struct YUV420Image {
  int width = 0, height = 0;
  uint8_t* planes[3] = {nullptr, nullptr, nullptr};  // Y, Cb, Cr
  int strides[3] = {0, 0, 0};
  std::unique_ptr<uint8_t[]> storage;
};

// `src` resampled to exactly width × height straight into Y'CbCr 4:2:0 (chroma planes of
// ceil(width/2) × ceil(height/2)).
base::Result<YUV420Image> ScaleLanczosToYUV420(const RGBAImage& src, int width, int height);
// The same from borrowed pixels in either byte order.
base::Result<YUV420Image> ScaleLanczosToYUV420(const PixelView& src, int width, int height);

}  // namespace screen
