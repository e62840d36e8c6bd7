/*
 * Keeps the pacer's changing state in one shared State, so a queued pass or a timer callback that
 * runs after the FramePacer is gone still finds the state or, for the timer, nothing. Wake marks a
 * tick or kick in pending and posts RunPass only when no pass is queued yet. RunPass takes the
 * marks under the mutex and calls the pass outside it. Stop marks the state stopped and cancels
 * the armed timer.
 */
#include "host/frame_pacer.h"

#include <mutex>
#include <optional>
#include <utility>

namespace host {

using Clock = base::TimerService::Clock;

struct FramePacer::State : std::enable_shared_from_this<State> {
  State(base::SerialExecutor& q, base::TimerService& t, std::chrono::nanoseconds i,
        std::function<bool(PacerWake)> p)
      : queue(q), timers(t), interval(i), pass(std::move(p)) {}

  base::SerialExecutor& queue;
  base::TimerService& timers;
  const std::chrono::nanoseconds interval;
  const std::function<bool(PacerWake)> pass;

  std::mutex mu;
  bool started = false;
  bool stopped = false;
  bool queued = false;  // a pass waits on the queue
  PacerWake pending;    // what the waiting pass answers
  Clock::time_point next_tick;
  std::optional<base::TimerService::Id> timer;

  // With `mu` held.
  void Wake(bool tick) {
    if (stopped) return;
    (tick ? pending.tick : pending.kick) = true;
    if (queued) return;
    queued = true;
    queue.Post([self = shared_from_this()] { self->RunPass(); });
  }

  void ArmTimer() {
    auto delay = next_tick - Clock::now();
    // Only a weak reference is held here, so a timer that fires after the state is gone does
    // nothing.
    timer = timers.After(delay, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->Tick();
    });
  }

  void Tick() {
    std::lock_guard lock(mu);
    timer.reset();
    if (stopped) return;
    Wake(true);
    auto now = Clock::now();
    while (next_tick <= now) next_tick += interval;
    ArmTimer();
  }

  void RunPass() {
    PacerWake wake;
    {
      std::lock_guard lock(mu);
      if (stopped) return;
      queued = false;  // ticks and kicks from now on ask for another pass
      wake = std::exchange(pending, PacerWake{});
    }
    // The pass runs without the lock, so ticks and kicks that come meanwhile only mark pending for
    // the next pass.
    if (!pass(wake)) Stop();
  }

  void Stop() {
    std::optional<base::TimerService::Id> id;
    {
      std::lock_guard lock(mu);
      stopped = true;
      id = std::exchange(timer, std::nullopt);
    }
    if (id) timers.Cancel(*id);
  }
};

FramePacer::FramePacer(base::SerialExecutor& queue, base::TimerService& timers,
                       std::chrono::nanoseconds interval, std::function<bool(PacerWake)> pass)
    : st_(std::make_shared<State>(queue, timers, interval, std::move(pass))) {}

FramePacer::~FramePacer() {
  Stop();
}

void FramePacer::Start(bool pass_at_once) {
  std::lock_guard lock(st_->mu);
  if (st_->started || st_->stopped) return;
  st_->started = true;
  st_->next_tick = Clock::now() + st_->interval;
  st_->ArmTimer();
  if (pass_at_once) st_->Wake(true);
}

void FramePacer::Kick() {
  std::lock_guard lock(st_->mu);
  // Kicks that come before Start are dropped, not kept for later.
  if (st_->started) st_->Wake(false);
}

void FramePacer::Stop() {
  st_->Stop();
}

}  // namespace host
