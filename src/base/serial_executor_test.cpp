#include "base/serial_executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <vector>

namespace base {
namespace {

TEST(SerialExecutor, RunsInPostedOrderOffTheCallersThread) {
  SerialExecutor ex;
  std::vector<int> seen;  // touched only by the executor until `done` is ready
  std::promise<std::thread::id> done;
  for (int i = 0; i < 100; ++i) ex.Post([&seen, i] { seen.push_back(i); });
  ex.Post([&done] { done.set_value(std::this_thread::get_id()); });
  auto runner = done.get_future();
  ASSERT_EQ(runner.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_NE(runner.get(), std::this_thread::get_id());
  std::vector<int> want(100);
  for (int i = 0; i < 100; ++i) want[size_t(i)] = i;
  EXPECT_EQ(seen, want);
}

TEST(SerialExecutor, StopWaitsForTheRunningFunctionAndDropsTheRest) {
  SerialExecutor ex;
  std::promise<void> started;
  std::promise<void> release;
  auto release_future = release.get_future().share();
  bool first_finished = false;
  int later_runs = 0;
  ex.Post([&] {
    started.set_value();
    release_future.wait();
    first_finished = true;
  });
  ex.Post([&] { ++later_runs; });
  started.get_future().wait();
  // Released only once Stop is under way, so the second function is still queued when Stop
  // drops it.
  std::atomic<bool> stopping{false};
  std::thread releaser([&] {
    while (!stopping) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    release.set_value();
  });
  stopping = true;
  ex.Stop();
  releaser.join();
  EXPECT_TRUE(first_finished);
  ex.Post([&] { ++later_runs; });  // dropped after Stop
  EXPECT_EQ(later_runs, 0);
}

TEST(SerialExecutor, DrainWaitsForWorkPostedByRunningFunctions) {
  SerialExecutor ex;
  std::atomic<int> runs{0};
  // Each function posts the next one after a pause: a drain that looked only at the queue at
  // the moment it was called would return after the first.
  std::function<void(int)> chain = [&](int left) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ++runs;
    if (left > 0) ex.Post([&chain, left] { chain(left - 1); });
  };
  ex.Post([&chain] { chain(9); });
  ex.Drain();
  EXPECT_EQ(runs.load(), 10);
  // Still accepting work afterwards.
  ex.Post([&] { ++runs; });
  ex.Drain();
  EXPECT_EQ(runs.load(), 11);
}

TEST(SerialExecutor, DrainOfAnIdleOrStoppedExecutorReturnsAtOnce) {
  SerialExecutor ex;
  ex.Drain();
  ex.Stop();
  ex.Drain();
}

}  // namespace
}  // namespace base
