// Runs posted functions one after another, in the order posted, on a thread of its own.
//
// The program's serial queues (base/runtime.h makes them): work that must leave the caller's
// thread at once and keep its order. Post may be called from any thread. Stop (also run by the
// destructor) must not be called from a posted function.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace base {

class SerialExecutor {
 public:
  // `name`, when given, names the executor's thread (see base/thread_name.h).
  explicit SerialExecutor(std::string name = {});
  ~SerialExecutor();
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  // Queues `fn`; after Stop it is dropped and the result is false.
  bool Post(std::function<void()> fn);
  // Waits until nothing is queued or running, functions posted meanwhile (by the running ones
  // or by other threads) included; then returns, and the executor keeps accepting work. For an
  // owner that must let pending work finish before it stops the executor. Not from a posted
  // function.
  void Drain();
  // Drops the functions that have not started, waits for the one running and ends the thread.
  void Stop();
  // Whether the caller runs on this executor's thread (for the debug checks of base/on_queue.h).
  bool IsCurrent() const;

 private:
  void Run();

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace base
