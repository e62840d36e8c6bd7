// One thread that runs delayed callbacks: the 45-second attempt limit, the frame ticks of the
// picture streams, the alias debounce and similar one-shot timers share it instead of each owning
// a thread. The program has one, made by base::Runtime.
//
// Callbacks run on the timer thread one at a time and must return quickly (post longer work to a
// queue). Cancel may be called from any thread, also from inside a callback.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace base {

class TimerService {
 public:
  using Id = uint64_t;
  using Clock = std::chrono::steady_clock;

  // `name`, when given, names the timer thread (see base/thread_name.h).
  explicit TimerService(std::string name = {});
  // Stop.
  ~TimerService();
  TimerService(const TimerService&) = delete;
  TimerService& operator=(const TimerService&) = delete;

  // Runs `fn` once, `delay` from now.
  Id After(Clock::duration delay, std::function<void()> fn);
  // True when the timer was still pending and now will not run.
  bool Cancel(Id id);
  // Ends the thread after the callback running, if any; pending callbacks never run and later
  // ones are dropped. Not from a callback. Later calls do nothing.
  void Stop();

  // Whether the caller runs on the timer thread, i.e. inside a callback.
  bool IsCurrent() const;

  // A service of its own (created on first use, never destroyed) for components built without
  // the program's runtime; the program hands its runtime's service to everything it builds.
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
