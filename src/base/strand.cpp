#include "base/strand.h"

#include <condition_variable>
#include <mutex>

namespace base {

struct Strand::State {
  explicit State(SerialExecutor& q) : queue(&q) {}
  SerialExecutor* const queue;
  std::mutex mu;  // held while posting to the queue, so Close cannot overtake a post
  std::condition_variable cv;
  bool closed = false;
  bool running = false;
  // Never taken while waiting for `mu`: a function dropped inside a post counts out under `mu`.
  std::mutex count_mu;
  std::condition_variable count_cv;
  size_t pending = 0;  // posted and neither run, skipped nor dropped yet
};

Strand::Strand(SerialExecutor& queue) : state_(std::make_shared<State>(queue)) {}

Strand::~Strand() {
  Close();
}

bool Strand::Post(std::function<void()> fn) {
  return PostTo(state_, std::move(fn));
}

bool Strand::PostTo(const std::shared_ptr<State>& st, std::function<void()> fn) {
  // Counts one posted function out however it ends: run, skipped after Close, or dropped unrun
  // by a queue that stopped.
  struct Ticket {
    explicit Ticket(std::shared_ptr<State> s) : st(std::move(s)) {}
    ~Ticket() {
      std::lock_guard lock(st->count_mu);
      --st->pending;
      st->count_cv.notify_all();
    }
    std::shared_ptr<State> st;
  };
  std::lock_guard lock(st->mu);
  if (st->closed) return false;
  {
    std::lock_guard count(st->count_mu);
    ++st->pending;
  }
  auto ticket = std::make_shared<Ticket>(st);
  return st->queue->Post([ticket = std::move(ticket), fn = std::move(fn)]() mutable {
    State& s = *ticket->st;
    {
      std::lock_guard lock(s.mu);
      if (s.closed) return;
      s.running = true;
    }
    fn();
    fn = nullptr;  // what it captured goes before Close or Drain may return
    std::lock_guard lock(s.mu);
    s.running = false;
    s.cv.notify_all();
  });
}

TimerService::Id Strand::PostAfter(TimerService& timers, TimerService::Clock::duration delay,
                                   std::function<void()> fn) {
  // The timer holds the strand's state, not the strand: it may fire after the owner is gone.
  std::weak_ptr<State> weak = state_;
  return timers.After(delay, [weak, fn = std::move(fn)]() mutable {
    auto st = weak.lock();
    if (!st) return;
    PostTo(st, std::move(fn));
  });
}

void Strand::Drain() {
  std::unique_lock lock(state_->count_mu);
  state_->count_cv.wait(lock, [&] { return state_->pending == 0; });
}

void Strand::Close() {
  std::unique_lock lock(state_->mu);
  state_->closed = true;
  if (state_->queue->IsCurrent()) return;  // the running function is the caller
  state_->cv.wait(lock, [&] { return !state_->running; });
}

bool Strand::IsCurrent() const {
  return state_->queue->IsCurrent();
}

}  // namespace base
