// The video stream's rules about what goes into the track, with a recording track: pictures the
// track thins out are offered again, and the track's reduced first picture is followed by the
// full one on a still screen.
#include "host/video_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>

#include "base/runtime.h"
#include "fake_data_channel.h"
#include "host/picture_pacing.h"
#include "screen/fake_capturer.h"

namespace host {
namespace {

using namespace std::chrono_literals;

// Takes or refuses each push as told (takes once the list is used up), and counts repeats.
class RecordingTrack : public p2p::VideoTrackSender {
 public:
  explicit RecordingTrack(std::deque<bool> answers) : answers_(std::move(answers)) {}

  bool PushFrame(const screen::RGBAImage& picture) override {
    std::lock_guard lock(mu_);
    bool take = true;
    if (!answers_.empty()) {
      take = answers_.front();
      answers_.pop_front();
    }
    ++pushes_;
    if (take) ++taken_;
    last_red_ = picture.Empty() ? -1 : picture.PixAt(0, 0)[0];
    cv_.notify_all();
    return take;
  }
  void RepeatLastFrame() override {
    std::lock_guard lock(mu_);
    ++repeats_;
    cv_.notify_all();
  }
  void Stop() override {}

  // Waits until `done` holds of (pushes, taken, repeats); false after a long wait.
  template <class F>
  bool WaitFor(F done) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [&] { return done(pushes_, taken_, repeats_); });
  }
  int pushes() {
    std::lock_guard lock(mu_);
    return pushes_;
  }
  int repeats() {
    std::lock_guard lock(mu_);
    return repeats_;
  }
  int last_red() {
    std::lock_guard lock(mu_);
    return last_red_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<bool> answers_;
  int pushes_ = 0, taken_ = 0, repeats_ = 0, last_red_ = -1;
};

class VideoStreamTest : public ::testing::Test {
 protected:
  std::unique_ptr<PictureStream> Start(std::shared_ptr<RecordingTrack> track,
                                       std::chrono::nanoseconds interval = 10ms) {
    // Ticks every 10 ms unless told; the once-a-second repeat kept out of the way.
    auto s = NewVideoStream(track,
                            StreamContext{.channel = channel_,
                                          .capturer = capturer_,
                                          .queue = queue_.get(),
                                          .timers = &runtime_.timers(),
                                          .stop = stop_.get_token()},
                            VideoStreamTimings{.frameInterval = interval, .repeatAfter = 1h});
    s->Start();
    return s;
  }
  void TearDown() override { queue_.reset(); }

  base::Runtime runtime_;
  std::unique_ptr<base::SerialExecutor> queue_ = runtime_.NewConnectionQueue("video-test");
  std::shared_ptr<testsupport::FakeDataChannel> channel_ =
      std::make_shared<testsupport::FakeDataChannel>();
  std::shared_ptr<testsupport::FakeCapturer> capturer_ =
      std::make_shared<testsupport::FakeCapturer>(64, 36);
  std::stop_source stop_;
};

TEST_F(VideoStreamTest, APictureTheTrackThinnedOutIsOfferedAgainOnAStillScreen) {
  capturer_->Fill(200, 0, 0);
  // The first two pushes of the unchanged screen are thinned out.
  auto track = std::make_shared<RecordingTrack>(std::deque<bool>{false, false});
  auto stream = Start(track);
  ASSERT_TRUE(track->WaitFor([](int, int taken, int) { return taken >= 1; }));
  EXPECT_EQ(track->pushes(), 3);
  // Taken once: the still screen is not pushed again (the full-size repeat follows instead).
  ASSERT_TRUE(track->WaitFor([](int, int, int repeats) { return repeats >= 1; }));
  capturer_->Fill(0, 0, 200);
  ASSERT_TRUE(track->WaitFor([](int pushes, int, int) { return pushes >= 4; }));
  EXPECT_EQ(track->last_red(), 0);
  stream->Stop();
  // A pass under way ends before the stream goes, as the pacer's owner must see to.
  queue_->Stop();
  EXPECT_EQ(track->pushes(), 4);
}

TEST_F(VideoStreamTest, TheFirstPictureIsRepeatedOnceOnAStillScreenAndThenNotAgain) {
  capturer_->Fill(0, 200, 0);
  auto track = std::make_shared<RecordingTrack>(std::deque<bool>{});
  auto stream = Start(track);
  ASSERT_TRUE(track->WaitFor([](int, int, int repeats) { return repeats >= 1; }));
  // Many ticks later: still one push and one repeat (the next repeat is an hour away).
  std::this_thread::sleep_for(200ms);
  stream->Stop();
  // A pass under way ends before the stream goes, as the pacer's owner must see to.
  queue_->Stop();
  EXPECT_EQ(track->pushes(), 1);
  EXPECT_EQ(track->repeats(), 1);
}

// The screen as a 320 × 180 desktop of one colour, with the top-left and the bottom-right quarter
// painted as told (under a click at (0.1, 0.1), and far from it).
screen::RGBAImage Screen(uint8_t under, uint8_t far) {
  screen::RGBAImage img(320, 180);
  for (int y = 0; y < 180; ++y) {
    for (int x = 0; x < 320; ++x) {
      uint8_t* p = img.PixAt(x, y);
      p[0] = x < 160 && y < 90 ? under : x >= 160 && y >= 90 ? far : 100;
      p[1] = p[2] = 150, p[3] = 255;
    }
  }
  return img;
}

// The stream's trace lines, as the benchmark reads them.
class Trace {
 public:
  Trace() {
    testing::SetPictureTrace([this](const std::string& line) {
      std::lock_guard lock(mu_);
      lines_.push_back(line);
    });
  }
  ~Trace() { testing::SetPictureTrace(nullptr); }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // The time of the first line starting with `event` (and a space) and ending with `tail`, from
  // line `from` on, waited for (the stream writes a line after the push it reports); -1: none
  // after a long wait.
  int64_t TimeOf(const std::string& event, size_t from = 0, const std::string& tail = "") {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(1ms)) {
      auto lines = Lines();
      for (size_t i = from; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.rfind(event + " ", 0) == 0 && l.size() >= tail.size() &&
            l.compare(l.size() - tail.size(), tail.size(), tail) == 0) {
          return std::stoll(l.substr(event.size() + 1));
        }
      }
    }
    return -1;
  }
  size_t Count(const std::string& needle) {
    size_t n = 0;
    for (const auto& l : Lines()) n += l.find(needle) != std::string::npos;
    return n;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// Without ticks (an hour apart) only kicks and the polls of a held click make passes.
TEST_F(VideoStreamTest, AClickWaitsForTheRepaintUnderThePointerAndNothingElseGoesMeanwhile) {
  Trace trace;
  capturer_->SetDisplays({screen::Rect{0, 0, 320, 180}});
  capturer_->SetDesktop(Screen(10, 10));
  auto track = std::make_shared<RecordingTrack>(std::deque<bool>{});
  auto stream = Start(track, 1h);
  ASSERT_TRUE(track->WaitFor([](int pushes, int, int) { return pushes >= 1; }));

  // A key's kick waits for nothing: the change far from any pointer goes at once.
  capturer_->SetDesktop(Screen(10, 20));
  stream->Kick();
  ASSERT_TRUE(track->WaitFor([](int pushes, int, int) { return pushes >= 2; }));
  EXPECT_EQ(trace.Count(" held"), 0u);

  // A click whose spot never repaints: the change elsewhere is held back for the whole wait,
  // by polls alone, and then goes.
  capturer_->SetDesktop(Screen(10, 30));
  size_t mark = trace.Lines().size();
  stream->KickAt(0.1, 0.1);
  ASSERT_TRUE(track->WaitFor([](int pushes, int, int) { return pushes >= 3; }));
  int64_t kicked = trace.TimeOf("capture", mark), pushed = trace.TimeOf("pushed", mark, " 3");
  ASSERT_GT(kicked, 0);
  ASSERT_GT(pushed, 0);
  EXPECT_GE(pushed - kicked, std::chrono::nanoseconds(PicturePacing::kRepaintWait).count());
  EXPECT_GE(trace.Count(" held"), 2u) << "the wait polls the screen";

  // A click whose spot repaints (at once or during the wait): the repaint goes.
  stream->KickAt(0.1, 0.1);
  capturer_->SetDesktop(Screen(40, 30));
  ASSERT_TRUE(track->WaitFor([](int pushes, int, int) { return pushes >= 4; }));
  EXPECT_EQ(track->last_red(), 40);
  stream->Stop();
  queue_->Stop();
  EXPECT_EQ(track->pushes(), 4) << "no picture without the repaint went before it";
}

}  // namespace
}  // namespace host
