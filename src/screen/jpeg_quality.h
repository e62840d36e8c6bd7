// How good a JPEG is, read from its header: for logs and diagnostics that say what a peer sends.
// Thread-safe; keeps no state.
#pragma once

#include <string_view>

#include "base/error.h"

namespace screen {

// The quality (1..100) whose scaled standard luminance table is closest to the picture's own:
// exact for pictures of encoders that scale the standard tables (TurboJPEG, libjpeg and most
// others), an estimate otherwise. Reads the header only. Fails for data without a readable header
// or without a first quantisation table.
base::Result<int> EstimateJPEGQuality(std::string_view data);

}  // namespace screen
