// HostFileReceiver fed with message sequences: no crash, and a completed file is exactly the
// announced size, within the limit. Files are handed to a checking stand-in instead of the disk.
#include <cstdlib>

#include "base/log.h"
#include "message_sequence.h"
#include "p2p/host_file_receiver.h"
#include "p2p/messages.h"

// The receivers log every bad message; millions of lines would only slow the run down.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  base::SetLogToStandardError(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  p2p::HostFileReceiver* self = nullptr;
  p2p::HostFileReceiver rx([&self](const std::string& name, std::string_view bytes) {
    if (bytes.size() > p2p::kMaxFileBytes || int64_t(bytes.size()) != self->PendingSize() ||
        name != self->PendingName() || name.empty() || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos || name == "." || name == "..") {
      std::abort();
    }
    return base::Result<std::string>("/dev/null");
  });
  self = &rx;
  for (std::string_view msg : fuzzing::MessageSequence(data, size)) rx.Feed(msg);
  return 0;
}
