/*
 * Builds one viewer's picture stream and holds process-wide switches read when later streams are
 * made: fixed-rate or paced, click repaint wait, and the trace hook. The flags are atomics; the
 * trace is replaced and copied under a mutex.
 */
#include "host/picture_stream.h"

#include <atomic>
#include <mutex>

#include "host/frame_streams.h"
#include "host/paced_streams.h"

namespace host {
namespace {

std::atomic<bool> fixed_rate{false};
std::atomic<bool> repaint_wait{true};
std::mutex trace_mu;
// Guarded by trace_mu; readers take a copy, so the hook runs outside the lock.
testing::PictureTrace trace;

}  // namespace

std::unique_ptr<PictureStream> NewPictureStream(const ScreenSenderConfig& cfg, StreamContext ctx,
                                                std::chrono::nanoseconds frame_interval) {
  // Exactly "tiles": a mode that differs only in letter case streams whole frames.
  SenderKind kind = cfg.Mode == "tiles" ? SenderKind::Tiles : SenderKind::WholeFrame;
  // Read at each creation, so switching affects only streams made afterwards.
  if (fixed_rate) return NewFrameStream(kind, cfg, std::move(ctx), frame_interval);
  return NewPacedStream(kind, cfg, std::move(ctx), frame_interval);
}

namespace testing {

void UseFixedRateStreams(bool fixed) {
  fixed_rate = fixed;
}

void SetPictureTrace(PictureTrace t) {
  std::lock_guard lock(trace_mu);
  trace = std::move(t);
}

void WaitForRepaintAtClicks(bool wait) {
  repaint_wait = wait;
}

bool WaitsForRepaintAtClicks() {
  return repaint_wait;
}

PictureTrace CurrentPictureTrace() {
  std::lock_guard lock(trace_mu);
  return trace;
}

}  // namespace testing
}  // namespace host
