// Lanczos-3 resampling through libswscale. Thread-safe: every thread keeps its own scaler context.
#pragma once

#include "base/error.h"
#include "screen/image.h"

namespace screen {

// `src` resampled to exactly width × height (the aspect ratio is not kept); rect at (0, 0).
base::Result<RGBAImage> ScaleLanczos(const RGBAImage& src, int width, int height);

}  // namespace screen
