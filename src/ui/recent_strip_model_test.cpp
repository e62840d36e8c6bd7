// The recent strip's model on its own, with stand-in sinks and presence checkers: pictures reach
// the view decoded and from the worker, presence rounds make no threads and keep a bounded number
// of queries in flight, and stopping waits for the query under way.
#include "ui/recent_strip_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/serial_executor.h"
#include "screen/jpeg.h"
#include "storage/recent.h"
#include "ui/preview.h"
#include "ui/ui_test_support.h"

namespace ui {
namespace {

using namespace std::chrono_literals;

// Threads of this process now.
int ThreadCount() {
  auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return int(std::distance(tasks, std::filesystem::directory_iterator()));
}

std::string ScreenJPEG(uint8_t r, uint8_t g, uint8_t b) {
  screen::RGBAImage img(640, 480);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      uint8_t* p = img.PixAt(x, y);
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = 255;
    }
  }
  return *screen::EncodeJPEG(img, 90);
}

// A blocking-I/O queue with several threads, as the program's runtime may have.
class ThreadPool {
 public:
  explicit ThreadPool(int n) {
    for (int i = 0; i < n; ++i) threads_.emplace_back([this] { Run(); });
  }
  ~ThreadPool() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  void Post(std::function<void()> fn) {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(fn));
    }
    cv_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

class RecentStripModelTest : public testing::WindowStateTest {
 protected:
  std::string JSONPath() const { return dir().File("recent_peers.json"); }
  std::string PreviewDir() const { return dir().File("previews"); }
  // Adds peers so that the first one given ends up first in the list.
  void AddPeers(std::vector<std::string> ids) {
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
      ASSERT_TRUE(storage::AddID(JSONPath(), *it));
    }
  }
  static std::vector<std::string> TenPeers() {
    std::vector<std::string> ids;
    for (int i = 1; i <= 10; ++i) ids.push_back(std::string(9, char('0' + i % 10)));
    return ids;
  }

  // What the sinks were handed, and on which threads.
  struct Received {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::vector<RecentSlotContent>> lists;
    std::vector<std::pair<size_t, screen::RGBAImage>> pictures;
    std::vector<std::vector<PresenceColour>> rounds;
    std::vector<std::thread::id> threads;

    template <class Pred>
    bool Wait(Pred done, std::chrono::seconds limit = 10s) {
      std::unique_lock lock(mu);
      return cv.wait_for(lock, limit, [&] { return done(); });
    }
  };
  static RecentStripModel::Sinks SinksInto(Received& r) {
    RecentStripModel::Sinks sinks;
    sinks.list = [&r](std::vector<RecentSlotContent> slots) {
      std::lock_guard lock(r.mu);
      r.threads.push_back(std::this_thread::get_id());
      r.lists.push_back(std::move(slots));
      r.cv.notify_all();
    };
    sinks.picture = [&r](size_t slot, std::string, screen::RGBAImage picture) {
      std::lock_guard lock(r.mu);
      r.threads.push_back(std::this_thread::get_id());
      r.pictures.emplace_back(slot, std::move(picture));
      r.cv.notify_all();
    };
    sinks.presence = [&r](std::vector<PresenceColour> colours) {
      std::lock_guard lock(r.mu);
      r.threads.push_back(std::this_thread::get_id());
      r.rounds.push_back(std::move(colours));
      r.cv.notify_all();
    };
    return sinks;
  }
  static RecentStripModel::Poster PostTo(base::SerialExecutor& io) {
    return [&io](std::function<void()> work) { io.Post(std::move(work)); };
  }
  static RecentStripModel::Options Every(std::chrono::milliseconds period) {
    RecentStripModel::Options options;
    options.presence_period = period;
    return options;
  }

  base::SerialExecutor io_{"test-io"};
};

TEST_F(RecentStripModelTest, ListsAndPreviewsReachTheSinksDecodedAndFromTheWorker) {
  AddPeers({"111111111", "222222222"});
  ASSERT_TRUE(storage::SetAlias(JSONPath(), "222222222", "Дача"));
  ASSERT_TRUE(WritePreview(PreviewDir(), "222222222", ScreenJPEG(200, 30, 30)));
  Received got;
  RecentStripModel model(JSONPath(), PreviewDir(), PostTo(io_), SinksInto(got), Every(1h));
  model.Drain();
  {
    std::lock_guard lock(got.mu);
    ASSERT_EQ(got.lists.size(), 1u);
    const auto& slots = got.lists[0];
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0].peer_id, "111111111");
    EXPECT_EQ(slots[0].label, "ID 111 111 111");
    EXPECT_TRUE(slots[0].picture.SamePixels(PlaceholderMonitorImage()));
    EXPECT_EQ(slots[1].alias, "Дача");
    ASSERT_EQ(slots[1].picture.Width(), 320);  // decoded pixels, not a file or JPEG bytes
    EXPECT_EQ(slots[1].picture.Height(), 180);
    EXPECT_GT(slots[1].picture.PixAt(160, 90)[0], 150);
    EXPECT_LT(slots[1].picture.PixAt(160, 90)[1], 80);
  }

  // A connection's picture becomes the preview file, read back and decoded for slot 1.
  model.OnOutboundFrame("111111111", ScreenJPEG(20, 200, 20));
  ASSERT_TRUE(got.Wait([&] { return !got.pictures.empty(); }));
  model.Stop();
  std::lock_guard lock(got.mu);
  ASSERT_EQ(got.pictures.size(), 1u);
  EXPECT_EQ(got.pictures[0].first, 0u);
  const screen::RGBAImage& preview = got.pictures[0].second;
  ASSERT_EQ(preview.Width(), 320);
  EXPECT_GT(preview.PixAt(160, 90)[1], 150);
  EXPECT_TRUE(base::Exists(PreviewPath(PreviewDir(), "111111111")));
  // One thread handed everything over, and it is not the caller's (the UI thread's, in the window).
  ASSERT_FALSE(got.threads.empty());
  for (std::thread::id t : got.threads) {
    EXPECT_EQ(t, got.threads[0]);
    EXPECT_NE(t, std::this_thread::get_id());
  }
}

TEST_F(RecentStripModelTest, PresenceRoundsStartNoThread) {
  AddPeers(TenPeers());
  Received got;
  RecentStripModel model(JSONPath(), PreviewDir(), PostTo(io_), SinksInto(got), Every(20ms));
  model.Drain();
  // Every thread the strip keeps exists by now: its worker, the I/O queue, the timer service.
  const int before = ThreadCount();
  std::atomic<int> most_during{0};
  std::atomic<int> asked{0};
  model.SetPresenceChecker([&](const std::string& id) {
    // Counted while the round is under way: a thread per query would be alive now.
    int now = ThreadCount();
    int seen = most_during.load();
    while (now > seen && !most_during.compare_exchange_weak(seen, now)) {
    }
    ++asked;
    return id == "111111111";
  });
  ASSERT_TRUE(got.Wait([&] { return got.rounds.size() >= 5; }));
  model.Stop();
  EXPECT_GE(asked.load(), 5 * 10);
  EXPECT_LE(most_during.load(), before);
  EXPECT_EQ(ThreadCount(), before - 1);  // the worker has ended
  std::lock_guard lock(got.mu);
  const auto& round = got.rounds[0];
  ASSERT_EQ(round.size(), 10u);
  for (const PresenceColour& c : round) {
    EXPECT_EQ(c.colour, c.slot == 0 ? kFrameOnline : kFrameOffline) << c.slot;
  }
}

TEST_F(RecentStripModelTest, ARoundKeepsABoundedNumberOfQueriesInFlight) {
  AddPeers(TenPeers());
  ThreadPool pool(8);
  Received got;
  RecentStripModel model(
      JSONPath(), PreviewDir(), [&pool](std::function<void()> work) { pool.Post(std::move(work)); },
      SinksInto(got), Every(20ms));
  std::mutex mu;
  int running = 0, most = 0;
  model.SetPresenceChecker([&](const std::string&) {
    {
      std::lock_guard lock(mu);
      most = std::max(most, ++running);
    }
    std::this_thread::sleep_for(30ms);
    std::lock_guard lock(mu);
    --running;
    return true;
  });
  ASSERT_TRUE(got.Wait([&] { return !got.rounds.empty(); }));
  model.Stop();
  std::lock_guard lock(mu);
  // The pool would have run all ten at once; the model let out no more than its bound, and used it.
  EXPECT_EQ(most, int(kPresenceQueriesInFlight));
  std::lock_guard got_lock(got.mu);
  EXPECT_EQ(got.rounds[0].size(), 10u);
}

TEST_F(RecentStripModelTest, StoppingWaitsForTheQueryUnderWayAndAsksNoMore) {
  AddPeers({"111111111", "222222222", "333333333"});
  Received got;
  RecentStripModel model(JSONPath(), PreviewDir(), PostTo(io_), SinksInto(got), Every(20ms));
  std::mutex mu;
  std::condition_variable cv;
  bool inside = false, release = false;
  int asked = 0;
  model.SetPresenceChecker([&](const std::string&) {
    std::unique_lock lock(mu);
    ++asked;
    inside = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    return true;
  });
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return inside; }));
  }
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    model.Stop();
    stopped = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(stopped) << "Stop returned while the checker was still being asked";
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  stopper.join();
  io_.Drain();  // the queries queued behind the first one have run, or skipped the checker
  std::lock_guard lock(mu);
  EXPECT_EQ(asked, 1);
  std::lock_guard got_lock(got.mu);
  EXPECT_TRUE(got.rounds.empty());
}

}  // namespace
}  // namespace ui
