// One owner's share of a serial queue: what an object that lives on a queue posts to it (its
// event handlers, its timers), so that the object can end without waiting for the queue itself.
//
// Functions posted through a strand run on the queue in the order they were posted. Close cuts
// the object off: later posts are refused, queued ones are skipped when their turn comes, and
// Close waits for the one running (unless it is called from it). After Close the strand no longer
// touches the queue, so the queue may go once every strand on it is closed.
//
// Post, PostAfter and Close may be called from any thread; Drain not from the queue's own thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "base/serial_executor.h"
#include "base/timer.h"

namespace base {

class Strand {
 public:
  explicit Strand(SerialExecutor& queue);
  // Closes.
  ~Strand();
  Strand(const Strand&) = delete;
  Strand& operator=(const Strand&) = delete;

  // Queues `fn`; false (and `fn` dropped) once closed.
  bool Post(std::function<void()> fn);
  // Posts `fn` through this strand `delay` from now: the timer's callback only posts. Cancel the
  // returned timer on `timers` to take it back.
  TimerService::Id PostAfter(TimerService& timers, TimerService::Clock::duration delay,
                             std::function<void()> fn);
  // Waits until everything posted so far has run (or been skipped after Close).
  void Drain();
  void Close();
  // Whether the caller runs on the strand's queue.
  bool IsCurrent() const;

 private:
  struct State;
  static bool PostTo(const std::shared_ptr<State>& st, std::function<void()> fn);
  std::shared_ptr<State> state_;
};

}  // namespace base
