/*
 * Splits a payload into tagged chunks and hands them to a DataChannel one at a time. The public
 * senders check arguments and skip empty payloads. SendChunks then refuses sizes the header cannot
 * hold, and for each chunk builds the message, optionally waits for room, sends it and reports
 * progress. waitSendBuffer waits up to 45 s. waitSendBufferOrStop waits in slices of at most 100
 * ms, so a stop request is seen between slices.
 */
#include "p2p/chunk_send.h"

#include "base/gofmt.h"
#include "base/log.h"
#include "p2p/messages.h"
#include "p2p/wire.h"

namespace p2p {

const base::Error ErrSendStopped("sending stopped");

namespace {

// How often a stoppable send looks at its stop token while it waits for room in the channel.
constexpr std::chrono::milliseconds kStopCheck{100};

std::string BuildChunk(std::string_view tag, std::string_view payload, uint16_t index,
                       uint16_t count) {
  // substr clips the last piece. For a 16374-byte payload, index 1 begins at 16373 and carries a
  // single byte.
  size_t begin = size_t(index) * kChunkPieceSize;
  std::string_view piece = payload.substr(begin, kChunkPieceSize);
  std::string msg;
  msg.reserve(kChunkHeaderSize + piece.size());
  msg.append(tag);
  // The total is the whole payload size and is the same in every chunk; the receiver bounds its
  // buffer by it.
  PutU32(msg, uint32_t(payload.size()));
  PutU16(msg, index);
  PutU16(msg, count);
  msg.append(piece);
  return msg;
}

void LogStillHigh(DataChannel* dc, std::chrono::nanoseconds limit) {
  base::Logf(
      "dcjpeg: SCTP send buffer still high after {} (BufferedAmount={}) — продолжаем, возможна "
      "потеря плавности; см. узкий канал / снизьте качество экрана",
      base::FormatDuration(limit), dc->BufferedAmount());
}

}  // namespace

bool waitSendBufferOrStop(DataChannel* dc, const std::stop_token& stop) {
  // With no channel there is nothing to wait for, so only the stop request decides the result.
  if (dc == nullptr) return !stop.stop_requested();
  auto deadline = std::chrono::steady_clock::now() + kSendBufferWaitLimit;
  for (;;) {
    if (stop.stop_requested()) return false;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      LogStillHigh(dc, kSendBufferWaitLimit);
      // Room never appeared before the deadline; the stop token was still unset, so the caller
      // proceeds.
      return true;  // as waitSendBuffer: the caller sends anyway
    }
    // Each slice ends at the deadline or 100 ms on, whichever comes first. A false result loops
    // back to check the stop token and the deadline again.
    if (dc->WaitBufferedAmountAtMost(kSendBufferThreshold, std::min(deadline, now + kStopCheck))) {
      // Checked again because a stop requested during the successful wait must still win over
      // sending.
      return !stop.stop_requested();
    }
  }
}

namespace {

// Steps shared by every chunked kind once the arguments are known to be sound.
base::Status SendChunks(DataChannel* dc, std::string_view tag, std::string_view payload,
                        bool wait_for_room, const ChunkSendControl* control = nullptr) {
  // Rounded-up division: 3*16373+1 bytes gives 4 chunks, the last holding one byte.
  size_t count = (payload.size() + kChunkPieceSize - 1) / kChunkPieceSize;
  // The header has 16 bits for the count and 32 for the total; no receiver accepts more than
  // that, so such a payload is refused instead of being sent with a wrapped-around header.
  if (count > 0xFFFF || payload.size() > 0xFFFFFFFFu) {
    return base::Failf("{}: payload of {} bytes is too large to send", tag, payload.size());
  }
  for (size_t i = 0; i < count; ++i) {
    std::string msg = BuildChunk(tag, payload, uint16_t(i), uint16_t(count));
    // A control always uses the stoppable wait, whatever wait_for_room says.
    if (control != nullptr) {
      if (!waitSendBufferOrStop(dc, control->stop)) return base::Fail(ErrSendStopped);
    } else if (wait_for_room) {
      // The result is ignored: after the limit the chunk is sent anyway.
      waitSendBuffer(dc, kSendBufferThreshold);
    }
    // The first refused chunk ends the send; chunks already handed over stay in the channel.
    if (auto sent = dc->Send(msg); !sent) return sent;
    if (control != nullptr && control->progress) {
      // Capped at the payload size. For a 16374-byte payload, the second report is min(32746,
      // 16374) = 16374.
      control->progress(std::min<uint64_t>(uint64_t(i + 1) * kChunkPieceSize, payload.size()));
    }
  }
  return {};
}

}  // namespace

base::Status SendChunkedOverDC(DataChannel* dc, std::string_view tag, std::string_view payload) {
  if (dc == nullptr || tag.size() != 3) return base::Fail("SendChunkedOverDC: bad args");
  // An empty payload succeeds without sending anything, even though SendChunks would compute zero
  // chunks anyway.
  if (payload.empty()) return {};
  return SendChunks(dc, tag, payload, true);
}

base::Status SendChunkedAtOnce(DataChannel* dc, std::string_view tag, std::string_view payload) {
  if (dc == nullptr || tag.size() != 3) return base::Fail("SendChunkedAtOnce: bad args");
  if (payload.empty()) return {};
  return SendChunks(dc, tag, payload, false);
}

base::Status SendChunkedOverDC(DataChannel* dc, std::string_view tag, std::string_view payload,
                               const ChunkSendControl& control) {
  if (dc == nullptr || tag.size() != 3) return base::Fail("SendChunkedOverDC: bad args");
  if (payload.empty()) return {};
  return SendChunks(dc, tag, payload, true, &control);
}

base::Status SendJPEGOverDC(DataChannel* dc, std::string_view jpeg) {
  return SendChunkedOverDC(dc, kTagJPEG, jpeg);
}

base::Status SendTL1OverDC(DataChannel* dc, std::string_view payload) {
  // Unlike SendChunkedOverDC, a null channel counts as nothing to do, and no tag check is needed
  // because the tag is fixed.
  if (dc == nullptr || payload.empty()) return {};
  return SendChunks(dc, kTagTiles, payload, true);
}

void waitSendBuffer(DataChannel* dc, uint64_t threshold) {
  detail::waitSendBufferFor(dc, threshold, kSendBufferWaitLimit);
}

namespace detail {

void waitSendBufferFor(DataChannel* dc, uint64_t threshold, std::chrono::nanoseconds limit) {
  if (dc == nullptr) return;
  if (dc->WaitBufferedAmountAtMost(threshold, std::chrono::steady_clock::now() + limit)) return;
  // Reached only when the channel did not report room before the limit.
  LogStillHigh(dc, limit);
}

}  // namespace detail

}  // namespace p2p
