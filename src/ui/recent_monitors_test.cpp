// The strip of recent computers (its model and view joined) against a temporary data folder: what
// its slots show, name saves, double clicks, presence colours, recorded connections and previews
// from a connection. The test's thread plays the UI thread: it runs the posted work by hand.
#include "ui/recent_monitors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/files.h"
#include "base/log.h"
#include "base/serial_executor.h"
#include "screen/jpeg.h"
#include "storage/recent.h"
#include "ui/preview.h"
#include "ui/ui_test_support.h"

namespace ui {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Built on a headless frame harness with a temporary folder (dir()). io_ stands in for the
// blocking-I/O queue that presence queries are posted to.
class RecentMonitorsTest : public testing::HeadlessFrameTest {
 protected:
  std::string JSONPath() const { return dir().File("recent_peers.json"); }
  std::string PreviewDir() const { return dir().File("previews"); }

  // Adds peers so that the first one given ends up first in the list.
  void AddPeers(std::vector<std::string> ids) {
    // Walks the ids backwards because each AddID puts its id at the front. For {"1","2","3"} it
    // adds 3, then 2, then 1, leaving the order 1, 2, 3.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
      ASSERT_TRUE(storage::AddID(JSONPath(), *it));
    }
  }
  // The default period of one hour keeps the presence timer from firing during a test; only the
  // presence test passes a short one.
  std::unique_ptr<RecentMonitors> NewStrip(std::chrono::milliseconds presence = 1h) {
    RecentMonitors::Options options;
    options.model.presence_period = presence;
    // onSelect records each selected number in selected_, so tests can check which double clicks
    // reached it.
    auto strip = NewRecentMonitors(
        JSONPath(), PreviewDir(), [this](const std::string& id) { selected_.push_back(id); },
        Poster(), options);
    // The strip comes back already showing its first load.
    Loaded(*strip);  // the first load
    return strip;
  }
  RecentStripModel::Poster Poster() {
    // Presence queries run on io_, a queue apart from both the model's worker and the test thread.
    return [this](std::function<void()> work) { io_.Post(std::move(work)); };
  }
  // Runs what the model has queued so far, then shows what it handed over.
  void Loaded(RecentMonitors& strip) {
    // Drain runs the worker's queued tasks, whose sinks post to the UI thread. RunPosted then runs
    // that posted work. Without it the view keeps its previous state, as the file-access test
    // shows.
    strip.model().Drain();
    RunPosted();
  }
  // Returns false if the condition still fails after the limit. Each pass runs posted UI work and
  // then sleeps 5 ms. Used where results come from timers or other threads.
  bool RunUntil(const std::function<bool()>& done, std::chrono::seconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      RunPosted();
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  // A 640 × 480 single-colour opaque image encoded at quality 90, so its blurred preview still
  // shows the colour near the centre.
  static std::string ScreenJPEG(uint8_t r, uint8_t g, uint8_t b) {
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
  // Reads the alias straight from the file rather than from the view. "<absent>" marks an id
  // missing from the list, which differs from an empty alias.
  std::string StoredAlias(const std::string& id) {
    auto list = storage::LoadRecent(JSONPath());
    for (const auto& item : list->Items) {
      if (item.ID == id) return item.Alias;
    }
    return "<absent>";
  }

  std::vector<std::string> selected_;
  base::SerialExecutor io_{"test-io"};  // the blocking-I/O queue of the presence queries
};

TEST_F(RecentMonitorsTest, AnEmptyListShowsOnlyTheHints) {
  auto strip = NewStrip();
  EXPECT_FALSE(strip->view().StripShown());
  for (size_t i = 0; i < kRecentSlots; ++i) EXPECT_FALSE(strip->view().Slot(i).visible) << i;
  EXPECT_EQ(strip->view().PeerAt(0), "");
  Frame([&] { strip->Draw(900); });
  // A shown list whose file turns into no list at all reads as empty too.
  AddPeers({"111111111"});
  strip->model().Refresh();
  Loaded(*strip);
  ASSERT_TRUE(strip->view().StripShown());
  ASSERT_TRUE(base::WriteFile(JSONPath(), "{broken", 0600));
  strip->model().Refresh();
  Loaded(*strip);
  EXPECT_FALSE(strip->view().StripShown());
}

// Slot 1 takes its alias from SetAlias and slot 2 its picture from a preview file; the other slots
// fall back to the placeholder. Labels group the nine digits in threes, a slot with no peer shows
// a dash, and the name hints count from 1 to 10.
TEST_F(RecentMonitorsTest, ThreePeersFillTheFirstThreeSlotsWithNamesNumbersAndPreviews) {
  AddPeers({"111111111", "222222222", "333333333"});
  ASSERT_TRUE(storage::SetAlias(JSONPath(), "222222222", "Дача"));
  ASSERT_TRUE(WritePreview(PreviewDir(), "333333333", ScreenJPEG(200, 30, 30)));
  auto strip = NewStrip();
  ASSERT_TRUE(strip->view().StripShown());
  const screen::RGBAImage placeholder = PlaceholderMonitorImage();
  for (size_t i = 0; i < kRecentSlots; ++i) EXPECT_EQ(strip->view().Slot(i).visible, i < 3) << i;
  EXPECT_EQ(strip->view().Slot(0).label, "ID 111 111 111");
  EXPECT_EQ(strip->view().Slot(1).label, "ID 222 222 222");
  EXPECT_EQ(strip->view().Slot(1).alias, "Дача");
  EXPECT_EQ(strip->view().Slot(0).alias, "");
  EXPECT_EQ(strip->view().Slot(3).label, "—");
  EXPECT_EQ(strip->view().Slot(0).placeholder, "Как назвать контакт 1…");
  EXPECT_EQ(strip->view().Slot(9).placeholder, "Как назвать контакт 10…");
  EXPECT_TRUE(strip->view().Slot(0).picture.SamePixels(placeholder));
  EXPECT_TRUE(strip->view().Slot(1).picture.SamePixels(placeholder));
  const screen::RGBAImage& preview = strip->view().Slot(2).picture;
  // A 640-wide screen yields a 320-wide preview, sampled here near its middle.
  ASSERT_EQ(preview.Width(), 320);
  EXPECT_GT(preview.PixAt(160, 90)[0], 150);  // the red screen, blurred
  EXPECT_LT(preview.PixAt(160, 90)[1], 80);
  EXPECT_EQ(strip->view().PeerAt(2), "333333333");
  EXPECT_EQ(strip->view().PeerAt(3), "");
  // No checker is set yet, so every frame keeps the unknown colour.
  for (size_t i = 0; i < kRecentSlots; ++i) EXPECT_EQ(strip->view().Slot(i).border, kFrameUnknown);

  // Drawn 900 wide: three cards side by side in one row, each at least 150 × 84 inside.
  Frame([&] { strip->Draw(900); });
  Frame([&] { strip->Draw(900); });
  // The extra 16 is the card's margin around its 150 × 84 inside; the 8 matches the offset also
  // subtracted in the centring check below.
  for (size_t i = 0; i < 3; ++i) {
    auto s = strip->view().Slot(i);
    EXPECT_GE(s.card_max.x - s.card_min.x, 150 + 16) << i;
    EXPECT_GE(s.card_max.y - s.card_min.y, 84 + 16) << i;
    EXPECT_LE(s.card_max.x, 900 + 8) << i;
  }
  // The same top edge for slots 0 and 2 means one row, and slot 0 ending before slot 1 begins
  // means the cards do not overlap.
  EXPECT_FLOAT_EQ(strip->view().Slot(0).card_min.y, strip->view().Slot(2).card_min.y);
  EXPECT_LT(strip->view().Slot(0).card_max.x, strip->view().Slot(1).card_min.x);
}

TEST_F(RecentMonitorsTest, TenPeersFillTwoRowsOfFiveNarrowedToTheWindowsWidth) {
  std::vector<std::string> ids;
  // Gives 111111111 … 999999999 and, for i = 10, 000000000 (10 % 10 = 0): ten distinct ids, one
  // per slot.
  for (int i = 1; i <= 10; ++i) ids.push_back(std::string(9, char('0' + i % 10)));
  AddPeers(ids);
  auto strip = NewStrip();
  // Each draw checks inside the frame that every card lies within [left, left + width], with half
  // a pixel of tolerance.
  auto draw = [&](float width) {
    Frame([&] {
      float left = ImGui::GetCursorScreenPos().x;
      strip->Draw(width);
      for (size_t i = 0; i < kRecentSlots; ++i) {
        auto s = strip->view().Slot(i);
        ASSERT_TRUE(s.visible) << i;
        EXPECT_GE(s.card_min.x, left - 0.5f) << i;
        EXPECT_LE(s.card_max.x, left + width + 0.5f) << i;
      }
    });
  };
  // 900 wide (the window's strip): five cards per row, narrower than 220 so that they fit.
  draw(900);
  // Slots 0 and 4 share a row, and slot 5 starts below slot 0 and lines up with it, so each row
  // holds five cards.
  EXPECT_FLOAT_EQ(strip->view().Slot(0).card_min.y, strip->view().Slot(4).card_min.y);
  EXPECT_GT(strip->view().Slot(5).card_min.y, strip->view().Slot(0).card_max.y);
  EXPECT_FLOAT_EQ(strip->view().Slot(0).card_min.x, strip->view().Slot(5).card_min.x);
  float narrow = strip->view().Slot(0).card_max.x - strip->view().Slot(0).card_min.x;
  EXPECT_LT(narrow, 220);
  EXPECT_GE(narrow, 150 + 16);
  // With room to spare (full screen) the slots are 220 wide and centred.
  ImGui::GetIO().DisplaySize = ImVec2(1600, 900);
  draw(1500);
  EXPECT_FLOAT_EQ(strip->view().Slot(0).card_max.x - strip->view().Slot(0).card_min.x, 220);
  // The 8 subtracted on each side measures both gaps from the strip's edges; gaps within a pixel
  // of each other mean the row is centred.
  float left_gap = strip->view().Slot(0).card_min.x - 8,
        right_gap = 8 + 1500 - strip->view().Slot(4).card_max.x;
  EXPECT_NEAR(left_gap, right_gap, 1);
}

// A file that is not a JPEG makes previewOrPlaceholder log once with its path and return the
// placeholder.
TEST_F(RecentMonitorsTest, ADamagedPreviewShowsThePlaceholderAndIsLoggedOnce) {
  AddPeers({"111111111"});
  ASSERT_TRUE(base::MkdirAll(PreviewDir(), 0755));
  std::string path = PreviewPath(PreviewDir(), "111111111");
  ASSERT_TRUE(base::WriteFile(path, "no jpeg here", 0644));
  base::LogCapture log;
  auto strip = NewStrip();
  EXPECT_TRUE(strip->view().Slot(0).picture.SamePixels(PlaceholderMonitorImage()));
  // Only the first load has read the preview so far, so it is logged exactly once.
  EXPECT_EQ(log.Count("превью повреждено: " + path), 1u);
}

TEST_F(RecentMonitorsTest, FastTypingSavesTheNameOnce600MillisecondsAfterTheLastLetter) {
  AddPeers({"111111111"});
  ASSERT_TRUE(storage::SetAlias(JSONPath(), "111111111", "Старое"));
  auto strip = NewStrip();
  ASSERT_EQ(strip->view().Slot(0).alias, "Старое");  // written by the refresh, not saved back
  // Writes are counted only after the first load, so showing the stored alias does not count as a
  // save.
  testing::WriteCounter writes(JSONPath());
  // The last letter's time as read before it is typed: a sleep that oversleeps after it cannot
  // make the save look early.
  std::chrono::steady_clock::time_point last;
  // Each edit lands 60 ms after the last and restarts the slot's timer, because scheduleAlias
  // cancels the previous one. Only the last text, "Катя!", gets saved.
  for (const char* text : {"К", "Ка", "Кат", "Катя", "Катя!"}) {
    last = std::chrono::steady_clock::now();
    strip->view().EditAlias(0, text);
    std::this_thread::sleep_for(60ms);
  }
  // The last edit was about 360 ms ago (60 ms plus 300 ms), under the 600 ms in the test's name,
  // so nothing may be written yet.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(writes.Count(), 0) << "saved before the delay was over";
  // The save comes from the timer thread through the model's worker. RunUntil polls the file's
  // write count until it appears.
  ASSERT_TRUE(RunUntil([&] { return writes.Count() >= 1; }));
  EXPECT_GE(std::chrono::steady_clock::now() - last, kAliasSaveDelay);
  EXPECT_EQ(StoredAlias("111111111"), "Катя!");

  // A refresh writes the stored names into the entries and saves nothing.
  strip->model().Refresh();
  Loaded(*strip);
  EXPECT_EQ(strip->view().Slot(0).alias, "Катя!");
  // Waiting out a full delay shows that the refresh scheduled no save: the count stays at one.
  std::this_thread::sleep_for(kAliasSaveDelay + 300ms);
  EXPECT_EQ(writes.Count(), 1);
}

// Stop posts flushOnStop, which cancels each pending alias timer and writes its text at once
// instead of waiting out the delay.
TEST_F(RecentMonitorsTest, StoppingSavesANamePendingInItsDelay) {
  AddPeers({"111111111", "222222222"});
  auto strip = NewStrip();
  strip->view().EditAlias(1, "Офис");
  // Slot 5 holds no peer, so this edit must not land on any stored entry.
  strip->view().EditAlias(5, "нет такого");  // a hidden slot: nothing to name
  strip->Stop();
  EXPECT_EQ(StoredAlias("222222222"), "Офис");
  EXPECT_EQ(StoredAlias("111111111"), "");
}

TEST_F(RecentMonitorsTest, ADoubleClickOnACardSelectsItsNumber) {
  AddPeers({"111111111", "222222222"});
  auto strip = NewStrip();
  Frame([&] { strip->Draw(900); });
  auto card = strip->view().Slot(1);
  ImVec2 centre((card.card_min.x + card.card_max.x) / 2, (card.card_min.y + card.card_max.y) / 2);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = centre;
  // One frame with the button down and one with it up, at the centre of slot 1's card.
  auto click = [&] {
    io.MouseDown[0] = true;
    Frame([&] { strip->Draw(900); });
    io.MouseDown[0] = false;
    Frame([&] { strip->Draw(900); });
  };
  // The first click only arms a double click; the second, inside kDoubleClickDelay, selects the
  // card's number.
  click();
  EXPECT_TRUE(selected_.empty());
  click();
  EXPECT_THAT(selected_, ElementsAre("222222222"));

  // Two clicks further apart than the double-click window do nothing.
  click();
  std::this_thread::sleep_for(kDoubleClickDelay + 50ms);
  click();
  EXPECT_THAT(selected_, ElementsAre("222222222"));
}

TEST_F(RecentMonitorsTest, FramesTakeThePresenceColoursOnceAChekerIsSet) {
  AddPeers({"111111111", "222222222", "333333333"});
  // A 20 ms period lets several rounds pass. Without a checker, startRound goes straight to
  // finishRound, so the borders stay unknown.
  auto strip = NewStrip(20ms);
  std::this_thread::sleep_for(120ms);  // several periods without a checker: nothing changes
  RunPosted();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(strip->view().Slot(i).border, kFrameUnknown);

  std::mutex mu;
  std::vector<std::string> asked;
  // Runs on io_, hence the lock around asked. The id 333333333 throws; the query task catches the
  // throw, logs it and reports the peer as offline.
  strip->SetPresenceChecker([&](const std::string& id) {
    {
      std::lock_guard lock(mu);
      asked.push_back(id);
    }
    if (id == "333333333") throw std::runtime_error("сбой запроса");
    return id == "111111111";
  });
  // The presence sink receives a whole round's colours at once, only after every query of that
  // round has answered.
  ASSERT_TRUE(RunUntil([&] { return strip->view().Slot(2).border != kFrameUnknown; }));
  RunUntil([&] { return strip->view().Slot(0).border != kFrameUnknown; });
  EXPECT_EQ(strip->view().Slot(0).border, kFrameOnline);
  EXPECT_EQ(strip->view().Slot(1).border, kFrameOffline);
  EXPECT_EQ(strip->view().Slot(2).border, kFrameOffline);  // a failed query reads as offline
  strip->Stop();
  std::lock_guard lock(mu);
  ASSERT_GE(asked.size(), 3u);
  // The first round asks each of the three shown peers once, in any order.
  std::vector<std::string> first_poll(asked.begin(), asked.begin() + 3);
  EXPECT_THAT(first_poll, UnorderedElementsAre("111111111", "222222222", "333333333"));
}

TEST_F(RecentMonitorsTest, AConnectionMovesTheHostToTheFirstSlotWithItsNamePreviewAndCode) {
  // Arranges for 555555555, with an alias and an access code, to sit fifth before the strip loads.
  // It also gets a blue preview.
  AddPeers({"111111111", "222222222", "333333333", "444444444", "555555555"});
  ASSERT_TRUE(storage::SetAlias(JSONPath(), "555555555", "Мама"));
  ASSERT_TRUE(storage::AddIDWithAccessCode(JSONPath(), "555555555", "Код123"));
  AddPeers({"111111111", "222222222", "333333333", "444444444"});  // back to fifth place
  ASSERT_TRUE(WritePreview(PreviewDir(), "555555555", ScreenJPEG(30, 30, 200)));
  auto strip = NewStrip();
  ASSERT_EQ(strip->view().Slot(4).alias, "Мама");

  // Recording without remember goes through AddID, which must keep the stored code. The reload
  // puts 555555555 first with its alias and preview.
  strip->AfterOutboundConnect("555555555", "", false);
  Loaded(*strip);
  EXPECT_EQ(strip->view().Slot(0).label, "ID 555 555 555");
  EXPECT_EQ(strip->view().Slot(0).alias, "Мама");
  EXPECT_EQ(strip->view().Slot(0).picture.Width(), 320);
  EXPECT_EQ(strip->view().Slot(4).label, "ID 444 444 444");
  EXPECT_EQ(storage::AccessCodeForPeer(JSONPath(), "555555555"), "Код123");

  // With remember, the given code is stored for the new peer.
  strip->AfterOutboundConnect("666666666", "Ключ77", true);
  Loaded(*strip);
  EXPECT_EQ(strip->view().PeerAt(0), "666666666");
  EXPECT_EQ(storage::AccessCodeForPeer(JSONPath(), "666666666"), "Ключ77");
}

TEST_F(RecentMonitorsTest, ARecordThatCannotBeSavedIsLoggedAndRefreshesNothing) {
  // A regular file used as a folder makes every read and write of the list under it fail.
  ASSERT_TRUE(base::WriteFile(dir().File("file"), "", 0644));
  base::LogCapture log;
  // Built directly, with no onSelect and default options; the first load is drained by hand
  // instead of through Loaded.
  RecentMonitors strip(dir().File("file/recent_peers.json"), PreviewDir(), nullptr, Poster(), {});
  strip.model().Drain();
  EXPECT_EQ(log.Count("LoadRecent: "), 1u);  // the first load, which reads nothing either
  // The failed save logs and returns before Refresh, so no second load is queued.
  strip.AfterOutboundConnect("111111111", "", false);
  EXPECT_TRUE(log.Contains("recent save: "));
  strip.Stop();
  EXPECT_EQ(log.Count("LoadRecent: "), 1u) << "a load was queued after the failed record";
  // Nothing reached the UI thread: a failed load never calls the list sink.
  EXPECT_EQ(RunPosted(), 0u);
}

TEST_F(RecentMonitorsTest, PicturesFromAConnectionBecomeItsPreviewAtMostEveryTwoSeconds) {
  AddPeers({"111111111"});
  auto strip = NewStrip();
  std::string path = PreviewPath(PreviewDir(), "111111111");
  ASSERT_TRUE(base::MkdirAll(PreviewDir(), 0755));
  testing::WriteCounter writes(path);
  base::LogCapture log;
  // The first green frame is saved. The ten red ones come within kPreviewSaveInterval of it, so
  // the per-peer throttle drops them. The empty id and the 9-byte payload are rejected before the
  // throttle. The 10-byte payload passes and then fails in WritePreview, which logs once.
  strip->OnOutboundFrame("111111111", ScreenJPEG(20, 200, 20));
  for (int i = 0; i < 10; ++i) strip->OnOutboundFrame("111111111", ScreenJPEG(200, 20, 20));
  strip->OnOutboundFrame("", ScreenJPEG(200, 20, 20));
  strip->OnOutboundFrame("222222222", "123456789");   // 9 bytes: not a picture
  strip->OnOutboundFrame("333333333", "1234567890");  // passes on, fails to decode
  const screen::RGBAImage placeholder = PlaceholderMonitorImage();
  ASSERT_TRUE(RunUntil([&] { return !strip->view().Slot(0).picture.SamePixels(placeholder); }));
  ASSERT_TRUE(RunUntil([&] { return log.Contains("WritePreview: "); }));
  const uint8_t* p = strip->view().Slot(0).picture.PixAt(160, 90);
  // Green shows that none of the throttled red frames overwrote the saved one.
  EXPECT_GT(p[1], 150);  // the first (green) picture, not a later red one
  EXPECT_LT(p[0], 80);
  strip->Stop();
  // One write to 111111111's preview file, and none at all for the too-short payload.
  EXPECT_EQ(writes.Count(), 1);
  EXPECT_FALSE(base::Exists(PreviewPath(PreviewDir(), "222222222")));
  EXPECT_FALSE(base::Exists(PreviewPath(PreviewDir(), "peer")));
  EXPECT_EQ(log.Count("WritePreview: "), 1u);
}

// Counts the opens and reads of files in some folders, by any thread of the process.
class FileAccessWatch {
 public:
  // Non-blocking, so Take can drain pending events without waiting. One watch is added per folder,
  // for opens and reads.
  explicit FileAccessWatch(const std::vector<std::string>& dirs)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const std::string& d : dirs) inotify_add_watch(fd_, d.c_str(), IN_OPEN | IN_ACCESS);
  }
  ~FileAccessWatch() { close(fd_); }
  FileAccessWatch(const FileAccessWatch&) = delete;
  FileAccessWatch& operator=(const FileAccessWatch&) = delete;
  // Accesses since the last call.
  int Take() {
    int n = 0;
    alignas(inotify_event) char buf[8192];
    for (;;) {
      ssize_t got = read(fd_, buf, sizeof buf);
      if (got <= 0) return n;
      for (char* p = buf; p < buf + got;
           p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) {
        ++n;
      }
    }
  }

 private:
  int fd_;
};

// The model reads and decodes on its worker during Drain. The watch starts only afterwards and
// must see no access while the UI thread runs the posted hand-over and draws.
TEST_F(RecentMonitorsTest, TheUiThreadShowsWhatTheModelDecodedWithoutReadingAFile) {
  AddPeers({"111111111", "222222222"});
  ASSERT_TRUE(WritePreview(PreviewDir(), "222222222", ScreenJPEG(200, 30, 30)));
  auto strip = NewRecentMonitors(JSONPath(), PreviewDir(), nullptr, Poster(), {});
  strip->model().Drain();  // read and decoded on the worker, handed over, not shown yet
  ASSERT_FALSE(strip->view().StripShown());
  FileAccessWatch access({dir().path(), PreviewDir()});
  // A direct read proves the watch notices file access, so the later zero means something.
  ASSERT_TRUE(base::ReadFile(JSONPath()));
  ASSERT_GT(access.Take(), 0) << "the watch sees a read";

  // The UI thread's part: the posted hand-over and drawing.
  EXPECT_GT(RunPosted(), 0u);
  Frame([&] { strip->Draw(900); });
  EXPECT_EQ(access.Take(), 0);
  ASSERT_TRUE(strip->view().StripShown());
  const screen::RGBAImage& preview = strip->view().Slot(1).picture;
  ASSERT_EQ(preview.Width(), 320);
  EXPECT_GT(preview.PixAt(160, 90)[0], 150);
}

}  // namespace
}  // namespace ui
