#include "base/byte_budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace base {
namespace {

// A barrier on a mutex and a condition variable: the C++ library's own std::barrier waits by
// polling where the system has no futex (MinGW under Wine), which made 4000 rounds take minutes.
class Rendezvous {
 public:
  Rendezvous(int parties, std::function<void()> completion = {})
      : parties_(parties), completion_(std::move(completion)) {}
  void ArriveAndWait() {
    std::unique_lock lock(mu_);
    const long generation = generation_;
    if (++arrived_ == parties_) {
      if (completion_) completion_();
      arrived_ = 0;
      ++generation_;
      all_.notify_all();
      return;
    }
    all_.wait(lock, [&] { return generation_ != generation; });
  }

 private:
  const int parties_;
  const std::function<void()> completion_;
  std::mutex mu_;
  std::condition_variable all_;
  int arrived_ = 0;
  long generation_ = 0;
};

TEST(ByteBudget, TakesUpToItsLimitAndNoFurther) {
  ByteBudget b(100);
  EXPECT_TRUE(b.TryTake(60));
  EXPECT_FALSE(b.TryTake(41));  // one byte over: nothing taken
  EXPECT_EQ(b.Used(), 60u);
  EXPECT_TRUE(b.TryTake(40));  // exactly the limit
  EXPECT_FALSE(b.TryTake(1));
  b.Give(100);
  EXPECT_EQ(b.Used(), 0u);
  // A single item larger than the whole budget never fits, and does not wrap around.
  EXPECT_FALSE(b.TryTake(101));
  EXPECT_FALSE(b.TryTake(SIZE_MAX));
  EXPECT_EQ(b.Used(), 0u);
}

TEST(ByteBudget, ProducersRacingForTheLastRoomGetExactlyWhatFits) {
  // Room for two takes of 7: in every round four threads race for it, and give back only once all
  // have tried, so exactly two may win however the takes interleave.
  ByteBudget b(20);
  constexpr int kThreads = 4, kRounds = 2000;
  std::atomic<int> won{0};
  std::vector<int> wins(kRounds);
  int round = 0;
  Rendezvous tried(kThreads, [&] { wins[size_t(round++)] = won.exchange(0); });
  Rendezvous gave(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        bool took = b.TryTake(7);
        if (took) ++won;
        tried.ArriveAndWait();
        if (took) b.Give(7);
        gave.ArriveAndWait();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(b.Used(), 0u);
  EXPECT_EQ(std::count(wins.begin(), wins.end(), 2), kRounds);
}

}  // namespace
}  // namespace base
