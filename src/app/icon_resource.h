// The application icon (src/app/icon.png: 256×256 RGBA PNG), compiled into the program.
#pragma once

#include <cstddef>

namespace app {

extern const unsigned char kIconPNG[];
extern const std::size_t kIconPNGSize;

inline constexpr char kIconResourceName[] = "icon.png";

}  // namespace app
