// Sending chunked payloads with back-pressure.
//
// Called on the task that owns the frame or file being sent (a picture stream's queue, a
// file send); each call blocks that task while the channel's queue is full. Only one task sends
// chunked payloads on a channel, so the chunks of two payloads never interleave; tagged messages
// (pings, input) may fall between them. Never call these from a channel handler: the wait keeps
// the stack's thread from draining the very queue it waits for.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string_view>

#include "base/error.h"
#include "p2p/data_channel.h"

namespace p2p {

inline constexpr std::chrono::seconds kSendBufferWaitLimit{45};

// Sends `payload` in chunks under `tag` (exactly three bytes). Each chunk waits for the send
// buffer first. A refused chunk ends the payload with that error; an empty payload sends nothing.
// Errors: "SendChunkedOverDC: bad args" for a null channel or a tag of another length.
base::Status SendChunkedOverDC(DataChannel* dc, std::string_view tag, std::string_view payload);

// What a caller sees of a chunked send under way and how it stops one.
struct ChunkSendControl {
  // After each chunk handed to the channel: the payload bytes handed over so far. On the sending
  // task.
  std::function<void(uint64_t sent)> progress;
  // A stop request ends the send before the next chunk, also while it waits for room in the
  // channel (within about 100 ms); the result is then ErrSendStopped.
  std::stop_token stop;
};
extern const base::Error ErrSendStopped;  // "sending stopped"

// SendChunkedOverDC with `control`.
base::Status SendChunkedOverDC(DataChannel* dc, std::string_view tag, std::string_view payload,
                               const ChunkSendControl& control);

// The same chunks, every one handed to the channel at once without waiting for room: for a sender
// that paces itself by the drain of its previous payload (one in the channel at a time), so the
// channel's queue holds the whole payload and its drain tells how fast the link took it. A
// refused chunk ends the payload with that error; the chunks before it stay queued.
base::Status SendChunkedAtOnce(DataChannel* dc, std::string_view tag, std::string_view payload);

// One whole JPEG frame as "JP1".
base::Status SendJPEGOverDC(DataChannel* dc, std::string_view jpeg);

// One tile frame as "TL1"; a null channel or an empty payload sends nothing and succeeds.
base::Status SendTL1OverDC(DataChannel* dc, std::string_view payload);

// Blocks until the channel holds at most `threshold` bytes, woken by the channel's reports that
// bytes left it (DataChannel::WaitBufferedAmountAtMost). After 45 seconds it logs the fact and
// returns, and the caller sends anyway. It also returns once the channel is closing or closed,
// since no byte would leave it any more and the send then fails at once.
void waitSendBuffer(DataChannel* dc, uint64_t threshold);

// waitSendBuffer (with the threshold kSendBufferThreshold) that also ends, returning false, once
// `stop` is requested (looked at every 100 ms). True when there is room or the wait ran out.
bool waitSendBufferOrStop(DataChannel* dc, const std::stop_token& stop);

namespace detail {
// waitSendBuffer with another time limit (tests).
void waitSendBufferFor(DataChannel* dc, uint64_t threshold, std::chrono::nanoseconds limit);
}  // namespace detail

}  // namespace p2p
