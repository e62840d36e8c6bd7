// A fixed number of named threads taking posted functions from one queue: at most that many run
// at once, in the order they were posted (a later one may finish first).
//
// The program's pool for blocking input and output (file sends, presence queries; base/runtime.h
// makes it): its size is the bound on how many such waits overlap, and nothing else ever makes a
// thread for one. Post may be called from any thread; Stop (also run by the destructor) not from a
// posted function.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace base {

class WorkerPool {
 public:
  // `threads` (at least one) threads named "<name>-1", "<name>-2", ...
  WorkerPool(std::string name, size_t threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `fn`; false (and `fn` dropped) after Stop.
  bool Post(std::function<void()> fn);
  // Drops the functions that have not started, waits for the running ones and ends the threads.
  void Stop();
  // Whether the caller is one of the pool's threads.
  bool IsCurrent() const;
  size_t Size() const { return threads_.size(); }

 private:
  void Run();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace base
