// TileStreamReceiver fed with message sequences: no crash, and every picture it returns is a JPEG
// that decodes within the frame size limit.
#include <cstdlib>

#include "base/log.h"
#include "message_sequence.h"
#include "p2p/tile_codec.h"
#include "p2p/tile_receiver.h"
#include "screen/jpeg.h"

// The receivers log every bad message; millions of lines would only slow the run down.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  base::SetLogToStandardError(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  p2p::TileStreamReceiver rx;
  for (std::string_view msg : fuzzing::MessageSequence(data, size)) {
    auto r = rx.Feed(msg);
    if (!r || !*r) continue;
    auto picture = screen::DecodeJPEG(**r, p2p::kMaxTileFramePixels);
    if (!picture) std::abort();
  }
  return 0;
}
