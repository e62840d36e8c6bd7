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
  std::unique_ptr<PictureStream> Start(std::shared_ptr<RecordingTrack> track) {
    // Ticks every 10 ms; the once-a-second repeat kept out of the way.
    auto s = NewVideoStream(track,
                            StreamContext{.channel = channel_,
                                          .capturer = capturer_,
                                          .queue = queue_.get(),
                                          .timers = &runtime_.timers(),
                                          .stop = stop_.get_token()},
                            VideoStreamTimings{.frameInterval = 10ms, .repeatAfter = 1h});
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

}  // namespace
}  // namespace host
