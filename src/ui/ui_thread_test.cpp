/*
 * Tests UiQueue on private instances, then the process-wide queue and the thread checks. It covers
 * posting only while open, FIFO order per producer, the drain budget, and PostAndWait both on and
 * off the consumer. It also covers release on Close and on a throwing item, and that the main
 * thread is the UI thread.
 */
#include "ui/ui_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ui {
namespace {

using ::testing::ElementsAre;

TEST(UiQueue, RunsPostsInOrderOnlyWhileOpen) {
  UiQueue q;
  std::vector<int> ran;
  EXPECT_FALSE(q.Post([&] { ran.push_back(0); }));  // not open yet: dropped
  int wakes = 0;
  q.Open([&] { ++wakes; });
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(q.Post([&ran, i] { ran.push_back(i); }));
  // The wake runs once per accepted post; the post refused before Open never called it.
  EXPECT_EQ(wakes, 3);
  EXPECT_TRUE(ran.empty());  // nothing runs before the consumer drains
  EXPECT_EQ(q.RunPending(), 3u);
  EXPECT_THAT(ran, ElementsAre(1, 2, 3));
  q.Close();
  EXPECT_FALSE(q.Post([&] { ran.push_back(9); }));
  // Close emptied the queue, so draining finds nothing.
  EXPECT_EQ(q.RunPending(), 0u);
  EXPECT_THAT(ran, ElementsAre(1, 2, 3));
}

TEST(UiQueue, WorkPostedWhileDrainingWaitsForTheNextDrain) {
  UiQueue q;
  q.Open(nullptr);
  std::vector<std::string> ran;
  // The nested post arrives after RunPending took its budget of one, so it waits for the second
  // drain.
  q.Post([&] {
    ran.push_back("first");
    q.Post([&] { ran.push_back("posted by first"); });
  });
  EXPECT_EQ(q.RunPending(), 1u);
  EXPECT_THAT(ran, ElementsAre("first"));
  EXPECT_EQ(q.RunPending(), 1u);
  EXPECT_THAT(ran, ElementsAre("first", "posted by first"));
}

TEST(UiQueue, EachThreadsPostsRunInTheirOrder) {
  UiQueue q;
  q.Open(nullptr);
  // Four producers post concurrently while one consumer drains in a loop. Posts from different
  // threads interleave, but each thread's own sequence must arrive intact and in order.
  constexpr int kThreads = 4, kPosts = 2000;
  std::vector<std::vector<int>> seen(kThreads);  // touched by the consumer only
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) q.Post([&seen, t, i] { seen[t].push_back(i); });
    });
  }
  std::atomic<bool> producing{true};
  std::thread consumer([&] {
    while (producing.load()) q.RunPending();
    // A final drain after the producers finish picks up posts that came after the loop's last
    // pass.
    q.RunPending();
  });
  for (auto& p : producers) p.join();
  producing = false;
  consumer.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), size_t(kPosts));
    for (int i = 0; i < kPosts; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST(UiQueue, PostAndWaitReturnsAfterTheConsumerRanIt) {
  UiQueue q;
  q.Open(nullptr);
  int value = 0;  // written by the consumer, read by the waiter after PostAndWait
  auto waiter =
      std::async(std::launch::async, [&] { return q.PostAndWait([&] { value = 42; }, false); });
  while (q.RunPending() == 0) std::this_thread::yield();
  EXPECT_TRUE(waiter.get());
  EXPECT_EQ(value, 42);
}

TEST(UiQueue, PostAndWaitOnTheConsumerRunsAtOnce) {
  UiQueue q;
  q.Open(nullptr);
  bool ran = false;
  EXPECT_TRUE(q.PostAndWait([&] { ran = true; }, true));
  EXPECT_TRUE(ran);
}

TEST(UiQueue, CloseReleasesWaitersWithoutRunningTheirWork) {
  UiQueue q;
  std::promise<void> queued;
  // The wake fires once the item is queued, which unblocks the test; Close then marks the item
  // done without running it.
  q.Open([&] { queued.set_value(); });  // the one post of this test
  std::atomic<bool> ran{false};
  auto waiter =
      std::async(std::launch::async, [&] { return q.PostAndWait([&] { ran = true; }, false); });
  queued.get_future().wait();  // queued; the consumer never drains in this test
  q.Close();
  EXPECT_FALSE(waiter.get());
  EXPECT_FALSE(ran);
  EXPECT_FALSE(q.PostAndWait([&] { ran = true; }, false));  // closed: refused at once
  EXPECT_FALSE(ran);
}

TEST(UiQueue, ThrowingWorkReleasesItsWaiterAndPropagates) {
  UiQueue q;
  q.Open(nullptr);
  auto waiter = std::async(std::launch::async, [&] {
    return q.PostAndWait([] { throw std::runtime_error("widget failed"); }, false);
  });
  bool thrown = false;
  // Early drains may find nothing queued yet, so this loops until the throw arrives. By then the
  // Release guard has finished the waiter with ran = false.
  while (!thrown) {
    try {
      q.RunPending();
      std::this_thread::yield();
    } catch (const std::runtime_error&) {
      thrown = true;
    }
  }
  EXPECT_FALSE(waiter.get());
}

TEST(UiThread, MainThreadIsTheUiThread) {
  EXPECT_TRUE(IsUiThread());
  bool other = true;
  std::thread([&] { other = IsUiThread(); }).join();
  EXPECT_FALSE(other);
  // Passes because the test body runs on the process's main thread, whose id was captured at
  // static initialisation.
  AssertUiThread();  // passes on the main thread
}

TEST(UiThreadDeathTest, AssertUiThreadEndsTheProcessOffTheUiThread) {
  // The empty pattern accepts any output; only the process's death is checked.
  EXPECT_DEATH(std::thread([] { AssertUiThread(); }).join(), "");
}

TEST(UiThread, ProcessQueueDropsWorkWhileNoWindowRuns) {
  bool ran = false;
  // No event loop has opened the process queue here, so both calls are refused. PostAndWait runs
  // on another thread because on the UI thread it would run fn at once.
  EXPECT_FALSE(Post([&] { ran = true; }));
  bool waited = true;
  std::thread([&] { waited = PostAndWait([&] { ran = true; }); }).join();
  EXPECT_FALSE(waited);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace ui
