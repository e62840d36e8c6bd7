// JPEGReceiver fed with message sequences: no crash, and no frame larger than the limit.
#include <cstdlib>

#include "base/log.h"
#include "message_sequence.h"
#include "p2p/jpeg_receiver.h"
#include "p2p/messages.h"

// The receivers log every bad message; millions of lines would only slow the run down.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  base::SetLogToStandardError(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  p2p::JPEGReceiver rx;
  for (std::string_view msg : fuzzing::MessageSequence(data, size)) {
    auto r = rx.Feed(msg);
    if (!r || !*r) continue;
    // A frame is either a reassembled "JP1" payload within the limit or a bare JPEG message.
    bool bare = **r == msg;
    if (!bare && (*r)->size() > p2p::kMaxFrameBytes) std::abort();
  }
  return 0;
}
