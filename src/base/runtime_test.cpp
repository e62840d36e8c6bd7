// The runtime's queues: the pool's bound on concurrency, strands cut off from their queue, the
// named threads and the debug check of the queue a call runs on.
#undef NDEBUG  // the queue check is what is tested here
#include "base/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <vector>

#include "base/on_queue.h"
#include "base/strand.h"

namespace base {
namespace {

using namespace std::chrono_literals;

// Generous: the suite shares two cores with other builds.
constexpr auto kLong = 30s;

// A gate that holds functions until opened.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

template <class Pred>
bool WaitUntil(Pred pred) {
  auto deadline = std::chrono::steady_clock::now() + kLong;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(WorkerPool, RunsAtMostItsSizeAtOnceAndTheRestInTurn) {
  for (size_t size : {1u, 2u, 3u}) {
    SCOPED_TRACE(size);
    WorkerPool pool("pool", size);
    Gate gate;
    std::atomic<int> running{0}, most{0}, done{0};
    for (int i = 0; i < 8; ++i) {
      ASSERT_TRUE(pool.Post([&] {
        int now = ++running;
        int seen = most;
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        gate.Wait();
        --running;
        ++done;
      }));
    }
    ASSERT_TRUE(WaitUntil([&] { return running == int(size); }));
    std::this_thread::sleep_for(50ms);  // a pool that ignored its bound would start more now
    EXPECT_EQ(running.load(), int(size));
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return done == 8; }));
    EXPECT_EQ(most.load(), int(size));
  }
}

TEST(WorkerPool, StopWaitsForTheRunningAndDropsTheRest) {
  WorkerPool pool("pool", 1);
  Gate gate;
  std::atomic<int> runs{0};
  std::promise<void> started;
  pool.Post([&] {
    started.set_value();
    gate.Wait();
    ++runs;
  });
  pool.Post([&] { ++runs; });
  started.get_future().wait();
  auto stopped = std::async(std::launch::async, [&] { pool.Stop(); });
  EXPECT_EQ(stopped.wait_for(100ms), std::future_status::timeout) << "Stop left a running task";
  gate.Open();
  stopped.get();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_FALSE(pool.Post([&] { ++runs; }));
}

TEST(Strand, ClosingSkipsWhatWaitsAndWaitsForWhatRuns) {
  SerialExecutor queue;
  auto strand = std::make_unique<Strand>(queue);
  Gate gate;
  std::promise<void> started;
  std::vector<int> ran;  // the queue's thread only, until the end
  std::atomic<bool> first_done{false};
  strand->Post([&] {
    started.set_value();
    gate.Wait();
    first_done = true;
  });
  strand->Post([&] { ran.push_back(2); });
  started.get_future().wait();
  auto closed = std::async(std::launch::async, [&] { strand->Close(); });
  EXPECT_EQ(closed.wait_for(100ms), std::future_status::timeout) << "Close left a running task";
  gate.Open();
  closed.get();
  EXPECT_TRUE(first_done);
  EXPECT_FALSE(strand->Post([&] { ran.push_back(3); }));
  // Another owner on the same queue is not affected.
  Strand other(queue);
  std::promise<void> other_ran;
  other.Post([&] { other_ran.set_value(); });
  EXPECT_EQ(other_ran.get_future().wait_for(kLong), std::future_status::ready);
  other.Drain();
  EXPECT_TRUE(ran.empty());
}

TEST(Strand, ClosingFromItsOwnFunctionAndTimersAfterTheEnd) {
  SerialExecutor queue;
  TimerService timers;
  auto strand = std::make_unique<Strand>(queue);
  std::atomic<int> late{0};
  strand->PostAfter(timers, 20ms, [&] { ++late; });
  std::promise<void> closed;
  strand->Post([&] {
    strand->Close();  // on the queue: must not wait for itself
    closed.set_value();
  });
  ASSERT_EQ(closed.get_future().wait_for(kLong), std::future_status::ready);
  strand.reset();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(late.load(), 0) << "a timer posted through a closed strand";
}

TEST(Strand, DrainWaitsForEverythingPostedSoFar) {
  SerialExecutor queue;
  Strand strand(queue);
  std::vector<int> ran;
  for (int i = 0; i < 50; ++i) {
    strand.Post([&, i] {
      if (i % 10 == 0) std::this_thread::sleep_for(1ms);
      ran.push_back(i);
    });
  }
  strand.Drain();
  ASSERT_EQ(ran.size(), 50u);
  EXPECT_TRUE(std::is_sorted(ran.begin(), ran.end()));
  // Work dropped by a queue that stopped is counted out as well.
  strand.Post([] { std::this_thread::sleep_for(20ms); });
  strand.Post([] {});
  queue.Stop();
  strand.Drain();
}

std::multiset<std::string> ThreadNames() {
  std::multiset<std::string> names;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) names.insert(name);
  }
  return names;
}

TEST(Runtime, MakesItsThreadsWithTheirNamesAndEndsThem) {
#ifdef _WIN32
  // Under Wine a Windows program sees the Linux /proc, but its thread names are not the tasks'.
  GTEST_SKIP() << "thread names are read from /proc";
#endif
  if (!std::filesystem::exists("/proc/self/task")) GTEST_SKIP() << "no /proc here";
  auto before = ThreadNames();
  auto count = [](const std::multiset<std::string>& names, const std::string& name) {
    return names.count(name);
  };
  {
    Runtime runtime(Runtime::Options{.ioThreads = 3});
    auto conn = runtime.NewConnectionQueue("host-frames");
    std::promise<void> ran;
    conn->Post([&] { ran.set_value(); });
    ran.get_future().wait();
    const char* names[] = {"signaling", "session", "io-1", "io-2", "io-3", "timers", "host-frames"};
    // A thread names itself once it runs.
    auto all_named = [&] {
      auto during = ThreadNames();
      for (const char* name : names) {
        if (count(during, name) != count(before, name) + 1) return false;
      }
      return true;
    };
    EXPECT_TRUE(WaitUntil(all_named));

    std::promise<bool> on_io;
    auto post = runtime.PostIO();
    post([&] { on_io.set_value(runtime.io().IsCurrent()); });
    EXPECT_TRUE(on_io.get_future().get());
    EXPECT_FALSE(runtime.io().IsCurrent());
    conn.reset();
    EXPECT_TRUE(WaitUntil(
        [&] { return count(ThreadNames(), "host-frames") == count(before, "host-frames"); }));
  }
  // The runtime's end joined every thread it made.
  auto none_left = [&] {
    auto after = ThreadNames();
    for (const char* name : {"signaling", "session", "io-1", "io-2", "io-3", "timers"}) {
      if (count(after, name) != count(before, name)) return false;
    }
    return true;
  };
  EXPECT_TRUE(WaitUntil(none_left));
}

TEST(OnQueueDeathTest, ACallOffItsQueueEndsTheProcessInDebugBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SerialExecutor queue("checked");
  std::promise<void> ok;
  queue.Post([&] {
    VELMIRA_DCHECK_ON(queue);  // on it: passes
    ok.set_value();
  });
  ok.get_future().wait();
  EXPECT_DEATH(VELMIRA_DCHECK_ON(queue), "not on the queue queue");
}

}  // namespace
}  // namespace base
