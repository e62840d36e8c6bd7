/*
 * Each worker records its pool in a thread-local pointer, then loops taking functions from the
 * shared queue under the mutex; Stop sets the flag, empties the queue and joins every thread.
 */
#include "base/worker_pool.h"

#include <algorithm>

#include "base/thread_name.h"

namespace base {
namespace {

thread_local const WorkerPool* current_pool = nullptr;

}  // namespace

WorkerPool::WorkerPool(std::string name, size_t threads) {
  // A request for zero threads still gets one, so posted functions have a thread to run on.
  threads = std::max<size_t>(threads, 1);
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this, thread_name = name + "-" + std::to_string(i + 1)] {
      SetCurrentThreadName(thread_name);
      current_pool = this;
      Run();
    });
  }
}

WorkerPool::~WorkerPool() {
  Stop();
}

bool WorkerPool::Post(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return false;
    queue_.push_back(std::move(fn));
  }
  cv_.notify_one();
  return true;
}

void WorkerPool::Stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    queue_.clear();
  }
  cv_.notify_all();
  for (std::thread& t : threads_) {
    // joinable is false after a first join, so the destructor's second Stop joins nothing.
    if (t.joinable()) t.join();
  }
}

bool WorkerPool::IsCurrent() const {
  return current_pool == this;
}

void WorkerPool::Run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    fn();
    // Destroys the function and what it captured before the lock is retaken, so that destruction
    // runs without mu_ held.
    fn = nullptr;
    lock.lock();
  }
}

}  // namespace base
