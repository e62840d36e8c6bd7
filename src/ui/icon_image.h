// Decoding the application icon for the window system. Pure; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"

namespace ui {

// 8-bit RGBA pixels, rows top to bottom, no padding (what glfwSetWindowIcon takes).
struct IconPixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// Decodes PNG (or any format stb_image reads) bytes into RGBA.
base::Result<IconPixels> DecodeIcon(std::span<const unsigned char> encoded);

}  // namespace ui
