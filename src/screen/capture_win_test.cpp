// The GDI capturer against a window of the test's own, painted with known colours: under Wine the
// screen holds only what Wine draws.
#include <gtest/gtest.h>

#include <thread>

#include "screen/capturer.h"
#include "windows/test_window.h"

namespace screen {
namespace {

using testsupport::Colour;
using testsupport::Patch;

constexpr Colour kBackground{255, 255, 255};
constexpr Colour kRed{255, 0, 0}, kGreen{0, 200, 0}, kBlue{0, 0, 255}, kSlate{64, 128, 192};

Colour At(const RGBAImage& img, int x, int y) {
  const uint8_t* p = img.PixAt(x, y);
  return {p[0], p[1], p[2]};
}

std::string Text(Colour c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

class GdiCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    capturer_ = NewPlatformCapturer();
    ASSERT_GE(capturer_->NumActiveDisplays(), 1);
    auto d0 = capturer_->DisplayBounds(0);
    ASSERT_TRUE(d0) << d0.error().message();
    display_ = *d0;
    ASSERT_GE(display_.Dx(), 640);
    ASSERT_GE(display_.Dy(), 400);
    // 320 × 200 at (100, 80) of display 0: three stripes on top, a slate block below.
    window_rect_ = RECT{display_.x0 + 100, display_.y0 + 80, display_.x0 + 420, display_.y0 + 280};
    window_ = std::make_unique<testsupport::TestWindow>(
        window_rect_, kBackground,
        std::vector<Patch>{{{10, 10, 110, 60}, kRed},
                           {{110, 10, 210, 60}, kGreen},
                           {{210, 10, 310, 60}, kBlue},
                           {{10, 100, 310, 190}, kSlate}});
    ASSERT_TRUE(window_->ok());
    ASSERT_TRUE(window_->WaitPainted(std::chrono::seconds(5)));
  }

  // The window's area, captured again until its centre of the red stripe shows (the X server may
  // take a moment to show what was painted).
  RGBAImage CaptureWindow() {
    Rect area{window_rect_.left, window_rect_.top, window_rect_.right, window_rect_.bottom};
    RGBAImage img;
    for (int attempt = 0; attempt < 50; ++attempt) {
      auto r = capturer_->CaptureRect(area);
      EXPECT_TRUE(r) << r.error().message();
      if (!r) return {};
      img = *r;
      if (At(img, 60, 35) == kRed) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return img;
  }

  std::unique_ptr<Capturer> capturer_;
  Rect display_;
  RECT window_rect_{};
  std::unique_ptr<testsupport::TestWindow> window_;
};

TEST_F(GdiCaptureTest, WindowAreaHasTheColoursAtTheirPlaces) {
  RGBAImage img = CaptureWindow();
  ASSERT_EQ(img.rect(), (Rect{0, 0, 320, 200}));
  struct Probe {
    int x, y;
    Colour want;
  } probes[] = {
      {60, 35, kRed},       {160, 35, kGreen},       {260, 35, kBlue},       {160, 145, kSlate},
      {10, 10, kRed},       {109, 59, kRed},         {110, 10, kGreen},      {309, 59, kBlue},
      {9, 10, kBackground}, {10, 9, kBackground},    {310, 35, kBackground}, {60, 60, kBackground},
      {0, 0, kBackground},  {319, 199, kBackground}, {10, 100, kSlate},      {309, 189, kSlate},
  };
  for (const Probe& p : probes) {
    EXPECT_EQ(Text(At(img, p.x, p.y)), Text(p.want)) << "at " << p.x << "," << p.y;
    EXPECT_EQ(img.PixAt(p.x, p.y)[3], 255) << "alpha at " << p.x << "," << p.y;
  }
}

TEST_F(GdiCaptureTest, DisplayCaptureHasTheWindowAtItsDesktopPlace) {
  ASSERT_EQ(At(CaptureWindow(), 60, 35), kRed);
  auto full = capturer_->CaptureRect(display_);
  ASSERT_TRUE(full) << full.error().message();
  ASSERT_EQ(full->rect(), (Rect{0, 0, display_.Dx(), display_.Dy()}));
  EXPECT_EQ(Text(At(*full, 100 + 60, 80 + 35)), Text(kRed));
  EXPECT_EQ(Text(At(*full, 100 + 260, 80 + 35)), Text(kBlue));
  EXPECT_EQ(Text(At(*full, 100 + 160, 80 + 145)), Text(kSlate));
  EXPECT_EQ(Text(At(*full, 100 + 5, 80 + 5)), Text(kBackground));

  // The view path hands the same pixels over without the RGBA copy.
  bool seen = false;
  auto st = capturer_->CaptureView(display_, [&](const PixelView& v) {
    seen = true;
    EXPECT_EQ(v.width, display_.Dx());
    const uint8_t* p = v.data + size_t(80 + 35) * size_t(v.stride) + size_t(100 + 60) * 4;
    Colour c = v.order == PixelOrder::kRGBA ? Colour{p[0], p[1], p[2]} : Colour{p[2], p[1], p[0]};
    EXPECT_EQ(Text(c), Text(kRed));
  });
  EXPECT_TRUE(st);
  EXPECT_TRUE(seen);
}

TEST_F(GdiCaptureTest, DisplaysAndBadRequests) {
  // The list a viewer chooses from: display by display, the primary one first, with the device's
  // name.
  auto monitors = capturer_->Monitors();
  ASSERT_EQ(int(monitors.size()), capturer_->NumActiveDisplays());
  ASSERT_FALSE(monitors.empty());
  EXPECT_TRUE(monitors[0].primary);
  EXPECT_FALSE(monitors[0].name.empty());
  for (size_t i = 0; i < monitors.size(); ++i) {
    EXPECT_EQ(monitors[i].bounds, capturer_->DisplayBounds(int(i)).value_or(Rect{})) << i;
  }
  EXPECT_FALSE(capturer_->DisplayBounds(capturer_->NumActiveDisplays()));
  EXPECT_FALSE(capturer_->DisplayBounds(-1));
  EXPECT_FALSE(capturer_->CaptureRect(Rect{10, 10, 10, 20}));
  // Two sizes one after the other: the kept drawing surface follows the size asked for.
  auto small = capturer_->CaptureRect(Rect{window_rect_.left + 10, window_rect_.top + 10,
                                           window_rect_.left + 20, window_rect_.top + 15});
  ASSERT_TRUE(small);
  EXPECT_EQ(small->rect(), (Rect{0, 0, 10, 5}));
  ASSERT_EQ(At(CaptureWindow(), 60, 35), kRed);
  auto again = capturer_->CaptureRect(Rect{window_rect_.left + 10, window_rect_.top + 10,
                                           window_rect_.left + 20, window_rect_.top + 15});
  ASSERT_TRUE(again);
  EXPECT_EQ(Text(At(*again, 3, 3)), Text(kRed));
}

}  // namespace
}  // namespace screen
