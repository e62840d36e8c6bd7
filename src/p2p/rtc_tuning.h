// Settings of the process-wide WebRTC runtime that programs other than the app may change.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace p2p {

// The SCTP transport's own send buffer, which the channel's buffered amount does not count. The
// stack's default (2,000,000 bytes) lets a small message sent while frames stream wait behind
// seconds of frames on a slow link; with 64 KiB the queue the program sees and controls (the
// channel's buffered amount) is nearly all there is, at the same throughput.
inline constexpr size_t kSctpSendBufferBytes = 65536;
// The send buffer the process's transports have: kSctpSendBufferBytes unless a benchmark chose
// another (testing::OverrideSctpSendBuffer).
size_t SctpSendBufferBytes();

// How the video track between two copies uses the link. The library's congestion control sets
// the bitrate between `minBitrateBps` and `maxBitrateBps`; it starts at `startBitrateBps` (its
// own start, ~300 kbit/s, makes the first sharp picture of a 1080p screen take most of a second).
// The floor is for the switch from light content to heavy: the estimate has grown to the link's
// rate while little was sent, the first heavy pictures overshoot, and the estimate then fell to
// ~250 kbit/s and took many seconds to climb back (8 Mbit/s link: 0.5-3.3 s click to picture at
// the 95th percentile in 4 of 4 runs, 5.5-22 frames a second). With a floor of 1 Mbit/s it came
// back within 1-2 s in 3 of 4 runs (0.19-0.29 s); in the fourth the encoder stayed near the floor
// (1.9 s), but kept 28 frames a second. A link slower than the floor is overrun by the track.
struct VideoTuning {
  int minBitrateBps = 0;
  int startBitrateBps = 0;
  int maxBitrateBps = 0;
  // The encoder's frame-rate ceiling, frames per second. Above the host's own 30 captures a
  // second on purpose: the track thins out pictures that come sooner than 1/ceiling after the
  // one before, and at 30 that drops the extra picture an input kick takes between two ticks
  // (the one that shows the click), or the tick after it. The host's pacing keeps the average at
  // 30; a loaded encoder still asks for fewer frames below that.
  int maxFramerate = 60;
};
inline constexpr VideoTuning kVideoTuning{
    .minBitrateBps = 1'000'000, .startBitrateBps = 1'500'000, .maxBitrateBps = 20'000'000};

// Field trials of the process's WebRTC runtime. The sender asks the receiver for no playout delay
// (the receiver's jitter buffer otherwise holds every picture ~100 ms): a remote screen wants the
// newest picture at once, not a smooth one.
inline constexpr char kFieldTrials[] = "WebRTC-ForceSendPlayoutDelay/min_ms:0,max_ms:0/";

namespace testing {
// Benchmarks comparing buffer sizes call this before the first peer is created; later calls
// have no effect. The program never calls it.
void OverrideSctpSendBuffer(size_t bytes);
// Benchmarks comparing bitrate limits and field trials: before the first peer is created (field
// trials), or before a track is negotiated (tuning). The program never calls them.
void OverrideVideoTuning(const VideoTuning& tuning);
void OverrideFieldTrials(const std::string& trials);
// Tests of the fallback: from now on every video decoder of this process fails every picture.
void BreakVideoDecoding(bool broken);
// Benchmarks comparing encoders, before the first peer is created: VP8 by the library's own
// encoder (true) instead of the screen encoder of rtc_screen_vp8.h (false, the default).
void UseLibraryVp8Encoder(bool library);
// Benchmarks that break down a picture's time, before the first peer is created: the screen
// encoder (not the library's) calls `trace` on its queue with one line per event (t: steady clock,
// nanoseconds): "encoded <t> <bytes> <key 0|1> <encode_us> <qp>" for a picture it put out,
// "dropped <t>" for one its rate control dropped, "rates <t> <bit/s> <frames/s>" for the rates the
// congestion control gave it. Null: none, the default. The program never calls it.
using EncodeTrace = std::function<void(const std::string& line)>;
void SetEncodeTrace(EncodeTrace trace);
}  // namespace testing

}  // namespace p2p
