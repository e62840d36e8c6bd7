/*
 * Runs posted functions one at a time, in posting order, on a thread the constructor starts. A
 * mutex guards the queue; one condition variable wakes the thread and another wakes Drain.
 */
#include "base/serial_executor.h"

#include "base/thread_name.h"

namespace base {
namespace {

// Set by Run on the executor's own thread, so IsCurrent holds there only.
thread_local const SerialExecutor* current_executor = nullptr;

}  // namespace

SerialExecutor::SerialExecutor(std::string name)
    : thread_([this, name = std::move(name)] {
        if (!name.empty()) SetCurrentThreadName(name);
        Run();
      }) {}

SerialExecutor::~SerialExecutor() {
  Stop();
}

bool SerialExecutor::Post(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return false;
    queue_.push_back(std::move(fn));
  }
  cv_.notify_one();
  return true;
}

void SerialExecutor::Drain() {
  std::unique_lock lock(mu_);
  idle_cv_.wait(lock, [this] { return stopping_ || (queue_.empty() && !running_); });
}

void SerialExecutor::Stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    // Work not yet started is dropped. A function already running finishes, and join waits for it.
    queue_.clear();
  }
  cv_.notify_one();
  idle_cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool SerialExecutor::IsCurrent() const {
  return current_executor == this;
}

void SerialExecutor::Run() {
  current_executor = this;
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    // The lock is released while fn runs, so other threads can Post in the meantime.
    lock.unlock();
    fn();
    fn = nullptr;  // what it captured goes before Drain may return
    lock.lock();
    running_ = false;
    if (queue_.empty()) idle_cv_.notify_all();
  }
}

}  // namespace base
