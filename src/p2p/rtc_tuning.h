// Settings of the process-wide WebRTC runtime that programs other than the app may change.
#pragma once

#include <cstddef>

namespace p2p {

// The SCTP transport's own send buffer, which the channel's buffered amount does not count. The
// stack's default (2,000,000 bytes) lets a small message sent while frames stream wait behind
// seconds of frames on a slow link; with 64 KiB the queue the program sees and controls (the
// channel's buffered amount) is nearly all there is, at the same throughput.
inline constexpr size_t kSctpSendBufferBytes = 65536;

namespace testing {
// Benchmarks comparing buffer sizes call this before the first peer is created; later calls
// have no effect. The program never calls it.
void OverrideSctpSendBuffer(size_t bytes);
}  // namespace testing

}  // namespace p2p
