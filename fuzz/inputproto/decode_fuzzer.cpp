// The "INP1" body as a viewer may send it: decoding never crashes, and whatever decodes survives
// an encode/decode round trip unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "inputproto/event.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto ev = inputproto::Decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!ev) return 0;
  auto json = inputproto::Encode(*ev);
  if (!json) return 0;  // a coordinate out of double range read as infinity
  auto back = inputproto::Decode(*json);
  if (!back || !(*back == *ev)) std::abort();
  return 0;
}
