// The screen view's decoding task: the one-place queue before it, pictures it refuses, and its end.
#include "ui/screen_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "screen/jpeg.h"
#include "ui/ui_test_support.h"

namespace ui {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

class ScreenViewTest : public testing::WindowStateTest {
 protected:
  // Runs posted work until `done` holds (the decoder runs on its own thread).
  bool RunUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      RunPosted();
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  static std::string JPEGOf(int w, int h, uint8_t grey) {
    screen::RGBAImage img(w, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint8_t* p = img.PixAt(x, y);
        p[0] = p[1] = p[2] = grey;
        p[3] = 255;
      }
    }
    return *screen::EncodeJPEG(img, 90);
  }
};

TEST_F(ScreenViewTest, TenFramesFasterThanTheDecoderOnlyTheFirstAndTheNewestAreDecoded) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> decoded;
  bool release_first = false;
  auto decoder = [&](std::string_view jpeg) -> base::Result<screen::RGBAImage> {
    std::unique_lock lock(mu);
    decoded.emplace_back(jpeg);
    cv.notify_all();
    // The first frame takes until the test has offered all the others.
    cv.wait(lock, [&] { return release_first; });
    return screen::RGBAImage(int(decoded.size()) * 10, 10);
  };
  ScreenView view(nullptr, decoder);
  view.UpdateJPEG("frame 0");
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return decoded.size() == 1; }));
  }
  for (int i = 1; i < 10; ++i) view.UpdateJPEG("frame " + std::to_string(i));
  {
    std::lock_guard lock(mu);
    release_first = true;
  }
  cv.notify_all();
  ASSERT_TRUE(RunUntil([&] { return view.rd().Picture().Width() == 20; }));
  view.Stop();
  EXPECT_THAT(decoded, ElementsAre("frame 0", "frame 9"));
}

TEST_F(ScreenViewTest, RealFramesAreShownAndBrokenOrAbsurdOnesChangeNothing) {
  ScreenView view(nullptr);
  view.UpdateJPEG(JPEGOf(64, 36, 200));
  ASSERT_TRUE(RunUntil([&] { return view.rd().Picture().Width() == 64; }));
  uint64_t shown = view.rd().PicturesShown();
  EXPECT_EQ(view.rd().Picture().PixAt(10, 10)[0], 200);

  // Not a JPEG; cut short; a header announcing 16000 × 16000 pixels (refused before any pixel
  // memory is taken).
  std::string huge = JPEGOf(16, 16, 10);
  size_t sof = huge.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  huge[sof + 5] = huge[sof + 7] = char(0x3E);  // 0x3E80 = 16000
  huge[sof + 6] = huge[sof + 8] = char(0x80);
  auto refused = DecodeRemoteJPEG(huge);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "jpeg: image too large");
  std::string cut = JPEGOf(64, 36, 50).substr(0, 100);
  for (const std::string& bad : {std::string("not a picture"), cut, huge}) {
    view.UpdateJPEG(bad);
  }
  // A good frame after them proves the bad ones were taken and dropped.
  view.UpdateJPEG(JPEGOf(32, 18, 90));
  ASSERT_TRUE(RunUntil([&] { return view.rd().Picture().Width() == 32; }));
  EXPECT_EQ(view.rd().PicturesShown(), shown + 1);
}

TEST_F(ScreenViewTest, StoppingEndsTheDecoderAndLaterFramesAreDropped) {
  std::atomic<int> calls{0};
  ScreenView view(nullptr, [&](std::string_view) -> base::Result<screen::RGBAImage> {
    ++calls;
    return screen::RGBAImage(8, 8);
  });
  view.Stop();
  view.UpdateJPEG("after the end");
  std::this_thread::sleep_for(50ms);
  RunPosted();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(view.rd().Picture().Width(), 640);  // still the blank picture
  view.Stop();                                  // twice is harmless
}

}  // namespace
}  // namespace ui
