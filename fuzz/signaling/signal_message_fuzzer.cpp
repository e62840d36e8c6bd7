// Signaling messages come from the network on both ends (the client's read loop and the server).
// Decoding must never crash, and whatever decodes must survive a write and a second read intact.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "signaling/message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = signaling::DecodeMessage(text);
  if (!m) return 0;
  auto again = signaling::DecodeMessage(signaling::EncodeMessage(*m));
  if (!again || !(*again == *m)) std::abort();
  return 0;
}
