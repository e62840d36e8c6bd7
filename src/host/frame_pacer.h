// When a fixed-rate picture stream makes its next picture: on every tick of the frame interval
// and on every kick, with at most one pass waiting on the stream's queue. Ticks and kicks that
// come while a pass waits are absorbed by it, and ticks missed during a long pass are dropped, so
// a slow link or a slow encoder delays the next picture instead of queuing stale ones.
//
// Threads: the ticks come from the runtime's timer service, which only posts; passes run on the
// given queue, one at a time. Start once; Kick and Stop from any thread, never waiting. After Stop
// no pass starts; the owner stops the queue before the pacer's pass function goes away.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "base/serial_executor.h"
#include "base/timer.h"

namespace host {

// What a pass answers: the ticks and kicks since the one before (the first pass of a stream that
// starts at once counts as a tick).
struct PacerWake {
  bool tick = false;
  bool kick = false;
};

class FramePacer {
 public:
  // `pass` runs on `queue`; returning false ends the pacing for good.
  FramePacer(base::SerialExecutor& queue, base::TimerService& timers,
             std::chrono::nanoseconds interval, std::function<bool(PacerWake)> pass);
  ~FramePacer();
  FramePacer(const FramePacer&) = delete;
  FramePacer& operator=(const FramePacer&) = delete;

  // The first tick comes one interval from now; with `pass_at_once` a pass is queued now as well.
  void Start(bool pass_at_once);
  void Kick();
  void Stop();

 private:
  struct State;
  std::shared_ptr<State> st_;
};

}  // namespace host
