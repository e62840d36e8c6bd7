#include "base/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(TimerService, RunsInDueOrderAndCancels) {
  TimerService timers;
  std::mutex mu;
  std::vector<int> order;
  std::promise<void> done;
  timers.After(60ms, [&] {
    std::lock_guard l(mu);
    order.push_back(3);
    done.set_value();
  });
  auto cancelled = timers.After(20ms, [&] {
    std::lock_guard l(mu);
    order.push_back(99);
  });
  timers.After(10ms, [&] {
    std::lock_guard l(mu);
    order.push_back(1);
  });
  EXPECT_TRUE(timers.Cancel(cancelled));
  EXPECT_FALSE(timers.Cancel(cancelled));
  ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  std::lock_guard l(mu);
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

TEST(TimerService, TheTimerBeingWaitedForCanBeReplaced) {
  // A debounce: the timer the service sleeps towards is cancelled and a new one takes its place,
  // again and again.
  TimerService timers;
  std::atomic<int> ran{0};
  std::promise<void> done;
  auto id = timers.After(10s, [&] { ++ran; });
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(2ms);  // the service is asleep until the pending timer is due
    EXPECT_TRUE(timers.Cancel(id));
    id = timers.After(i < 19 ? 10s : 20ms, [&, i] {
      ++ran;
      if (i == 19) done.set_value();
    });
  }
  ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(ran, 1);
}

TEST(TimerService, PendingTimersDoNotRunAfterDestruction) {
  std::atomic<bool> ran{false};
  {
    TimerService timers;
    timers.After(50ms, [&] { ran = true; });
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace base
