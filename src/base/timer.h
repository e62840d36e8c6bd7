// One thread that runs delayed callbacks: the 45-second attempt limit, the alias debounce and
// similar one-shot timers share it instead of each owning a thread.
//
// Callbacks run on the timer thread one at a time and must return quickly (hand long work to a
// task of its own). Cancel may be called from any thread, also from inside a callback.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace base {

class TimerService {
 public:
  using Id = uint64_t;
  using Clock = std::chrono::steady_clock;

  TimerService();
  // Stops the thread; callbacks still pending never run.
  ~TimerService();
  TimerService(const TimerService&) = delete;
  TimerService& operator=(const TimerService&) = delete;

  // Runs `fn` once, `delay` from now.
  Id After(Clock::duration delay, std::function<void()> fn);
  // True when the timer was still pending and now will not run.
  bool Cancel(Id id);

  // The process-wide service (created on first use, never destroyed).
  static TimerService& Shared();

 private:
  void Run();

  std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<Clock::time_point, Id> due_;
  std::map<Id, std::pair<Clock::time_point, std::function<void()>>> pending_;
  Id next_id_ = 1;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace base
