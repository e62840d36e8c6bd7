// The X11 capturer against a private Xvfb per test.
#include "screen/capture_x11.h"

#include <gtest/gtest.h>

#include <thread>

#include "screen/capture.h"
#include "screen/fake_capturer.h"
#include "screen/jpeg.h"
#include "x11/xvfb.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace screen {
namespace {

using testsupport::Xvfb;

// Four quadrants (red, green, blue, white) with a diagonal stripe, so that any swap of channels,
// rows or columns shows.
std::vector<uint8_t> Pattern(int w, int h) {
  // Four bytes per pixel, with the size and offsets computed in size_t rather than int.
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
      bool right = x >= w / 2, bottom = y >= h / 2;
      // Red is on in the top-left and bottom-right quadrants, green (next line) in the top-right
      // and bottom-right, blue in the bottom-left and bottom-right; so bottom-right is white, and
      // for example (1500, 100) on 1920x1080 is pure green.
      p[0] = (!right && !bottom) || (right && bottom) ? 255 : 0;
      p[1] = (right && !bottom) || (right && bottom) ? 255 : 0;
      p[2] = (!right && bottom) || (right && bottom) ? 255 : 0;
      // Pixels where (x + y) % 97 is 0, 1 or 2 become gray at level x % 256, e.g. (200, 91) has
      // 291 % 97 == 0 and turns gray 200; the level changes along x, so a shifted column shows.
      if ((x + y) % 97 < 3) p[0] = p[1] = p[2] = uint8_t(x % 256);
      p[3] = 255;
    }
  }
  return px;
}

// Checks every pixel of img against the pattern px (full_w pixels wide), offset by (x0, y0). R, G
// and B may differ by up to tolerance, and alpha must be exactly 255. Every mismatch is counted,
// but only the first five are reported.
void ExpectPixels(const RGBAImage& img, const std::vector<uint8_t>& px, int full_w, int x0, int y0,
                  int tolerance) {
  int mismatches = 0;
  for (int y = 0; y < img.Height(); ++y) {
    for (int x = 0; x < img.Width(); ++x) {
      const uint8_t* got = img.PixAt(x, y);
      const uint8_t* want = &px[(size_t(y + y0) * size_t(full_w) + size_t(x + x0)) * 4];
      for (int ch = 0; ch < 3; ++ch) {
        // The uint8_t operands are promoted to int, so a negative difference reaches std::abs
        // intact.
        if (std::abs(got[ch] - want[ch]) > tolerance && ++mismatches <= 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << " channel " << ch << ": " << int(got[ch])
                        << " != " << int(want[ch]);
        }
      }
      if (got[3] != 255 && ++mismatches <= 5) ADD_FAILURE() << "alpha at " << x << "," << y;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(X11Capturer, ReturnsThePixelsDrawnOnTheRootWindow) {
  Xvfb xvfb;
  std::vector<uint8_t> px = Pattern(1920, 1080);
  xvfb.PaintRoot(px.data(), 1920, 1080);
  auto capturer = NewX11Capturer(xvfb.display());
  // A default Xvfb here is 1920x1080 with a single display, so index 1 must fail.
  EXPECT_EQ(capturer->NumActiveDisplays(), 1);
  auto bounds = capturer->DisplayBounds(0);
  ASSERT_TRUE(bounds);
  EXPECT_EQ(*bounds, (Rect{0, 0, 1920, 1080}));
  EXPECT_FALSE(capturer->DisplayBounds(1));

  auto img = capturer->CaptureRect(*bounds);
  ASSERT_TRUE(img) << img.error().message();
  EXPECT_EQ(img->rect(), (Rect{0, 0, 1920, 1080}));
  ExpectPixels(*img, px, 1920, 0, 0, 0);

  // A smaller area right after, then the whole screen again: the segment is rebuilt each time.
  auto part = capturer->CaptureRect(Rect{100, 50, 1101, 651});
  ASSERT_TRUE(part);
  // The result is rebased to the origin: 1101 - 100 = 1001 wide and 651 - 50 = 601 high; its
  // pixels are checked at offset (100, 50) in the pattern.
  EXPECT_EQ(part->rect(), (Rect{0, 0, 1001, 601}));
  ExpectPixels(*part, px, 1920, 100, 50, 0);
  auto again = capturer->CaptureRect(*bounds);
  ASSERT_TRUE(again);
  ExpectPixels(*again, px, 1920, 0, 0, 0);
}

// Two monitors side by side, the right one primary, made with RandR's virtual monitors.
void SplitIntoTwoMonitors(const std::string& display, int width, int height) {
  // Uses its own connection, separate from the capturer's. XSync waits until the server has
  // processed both monitors before that connection closes.
  Display* dpy = XOpenDisplay(display.c_str());
  Window root = DefaultRootWindow(dpy);
  const char* names[] = {"VELMIRA-LEFT", "VELMIRA-RIGHT"};
  for (int i = 0; i < 2; ++i) {
    XRRMonitorInfo* m = XRRAllocateMonitor(dpy, 0);
    m->name = XInternAtom(dpy, names[i], False);
    m->primary = i == 1;
    m->automatic = False;
    // For a width of 1600 the left monitor spans x 0..800 and the right one 800..1600, each 800
    // wide.
    m->x = i * width / 2;
    m->y = 0;
    m->width = width / 2;
    m->height = height;
    m->mwidth = 300;
    m->mheight = 300;
    XRRSetMonitor(dpy, root, m);
    // Each allocated monitor struct is freed once it has been sent.
    XRRFreeMonitors(m);
  }
  XSync(dpy, False);
  XCloseDisplay(dpy);
}

TEST(X11Capturer, DisplayZeroIsThePrimaryMonitorAndOnlyItIsCaptured) {
  Xvfb xvfb(Xvfb::Options{.width = 1600, .height = 600});
  std::vector<uint8_t> px = Pattern(1600, 600);
  xvfb.PaintRoot(px.data(), 1600, 600);
  SplitIntoTwoMonitors(xvfb.display(), 1600, 600);
  auto capturer = NewX11Capturer(xvfb.display());
  ASSERT_GE(capturer->NumActiveDisplays(), 2);
  // The right monitor, created second but marked primary, comes first as display 0.
  EXPECT_EQ(*capturer->DisplayBounds(0), (Rect{800, 0, 1600, 600}));
  EXPECT_EQ(*capturer->DisplayBounds(1), (Rect{0, 0, 800, 600}));
  // The list a viewer chooses from: in the same order, with RandR's names (the server's own
  // monitor of the whole screen may follow).
  std::vector<Monitor> monitors = capturer->Monitors();
  ASSERT_GE(monitors.size(), 2u);
  EXPECT_EQ(monitors[0], (Monitor{"VELMIRA-RIGHT", {800, 0, 1600, 600}, true}));
  EXPECT_EQ(monitors[1], (Monitor{"VELMIRA-LEFT", {0, 0, 800, 600}, false}));
  EXPECT_EQ(int(monitors.size()), capturer->NumActiveDisplays());
  // Display 0 is 800 wide, under the 1920 limit, so no scaling happens. Only that monitor is
  // returned, rebased to the origin and compared with the pattern from x 800 on.
  auto img = CaptureScreenImage(*capturer, 1920);
  ASSERT_TRUE(img) << img.error().message();
  EXPECT_EQ(img->rect(), (Rect{0, 0, 800, 600}));
  ExpectPixels(*img, px, 1600, 800, 0, 0);
}

// The monitor list is kept between frames; a new layout must still be picked up (RandR sends no
// event for virtual monitors, so this relies on the periodic renewal).
TEST(X11Capturer, NoticesAChangeOfMonitors) {
  Xvfb xvfb(Xvfb::Options{.width = 1600, .height = 600});
  // The capturer is created before the split, so its first call sees the single whole-screen
  // monitor.
  auto capturer = NewX11Capturer(xvfb.display());
  EXPECT_EQ(*capturer->DisplayBounds(0), (Rect{0, 0, 1600, 600}));
  SplitIntoTwoMonitors(xvfb.display(), 1600, 600);
  auto start = std::chrono::steady_clock::now();
  // Polls every 10 ms for up to 3 seconds; the EXPECT after the loop fails if the new layout did
  // not arrive within that time.
  while (*capturer->DisplayBounds(0) != (Rect{800, 0, 1600, 600}) &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(*capturer->DisplayBounds(0), (Rect{800, 0, 1600, 600}));
}

TEST(X11Capturer, AreaOutsideTheScreenIsAnErrorNotACrash) {
  Xvfb xvfb(Xvfb::Options{.width = 640, .height = 480});
  xvfb.FillRoot(200, 100, 50);
  auto capturer = NewX11Capturer(xvfb.display());
  // The rect runs 60 pixels past the right edge and 20 past the bottom. This server offers
  // MIT-SHM, so the error names the shared-memory call.
  auto img = capturer->CaptureRect(Rect{600, 400, 700, 500});
  ASSERT_FALSE(img);
  EXPECT_NE(img.error().message().find("XShmGetImage"), std::string::npos) << img.error().message();
  // The connection stays usable.
  auto ok = capturer->CaptureRect(Rect{0, 0, 640, 480});
  ASSERT_TRUE(ok);
  // FillRoot(200, 100, 50) makes the red byte of the last pixel 200.
  EXPECT_EQ(ok->PixAt(639, 479)[0], 200);
}

TEST(X11Capturer, FallsBackToXGetImageWithoutSharedMemory) {
  // Without MIT-SHM the capturer takes the XGetImage path, both for the good capture and for the
  // error message.
  Xvfb xvfb(Xvfb::Options{.width = 800, .height = 600, .shm = false});
  std::vector<uint8_t> px = Pattern(800, 600);
  xvfb.PaintRoot(px.data(), 800, 600);
  auto capturer = NewX11Capturer(xvfb.display());
  auto img = capturer->CaptureRect(Rect{0, 0, 800, 600});
  ASSERT_TRUE(img) << img.error().message();
  ExpectPixels(*img, px, 800, 0, 0, 0);
  // 700..900 extends 100 pixels past the 800-pixel width.
  auto bad = capturer->CaptureRect(Rect{700, 0, 900, 100});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("XGetImage"), std::string::npos);
}

TEST(X11Capturer, ConvertsA16BitScreen) {
  // The capturer has to widen the server's 16-bit pixels to 8 bits per channel of RGBA.
  Xvfb xvfb(Xvfb::Options{.width = 640, .height = 480, .depth = 16});
  std::vector<uint8_t> px = Pattern(640, 480);
  xvfb.PaintRoot(px.data(), 640, 480);
  auto img = NewX11Capturer(xvfb.display())->CaptureRect(Rect{0, 0, 640, 480});
  ASSERT_TRUE(img) << img.error().message();
  ExpectPixels(*img, px, 640, 0, 0, 8);  // 5 or 6 bits per channel
}

TEST(X11Capturer, SeveralThreadsCaptureAtOnce) {
  Xvfb xvfb(Xvfb::Options{.width = 1024, .height = 768});
  std::vector<uint8_t> px = Pattern(1024, 768);
  xvfb.PaintRoot(px.data(), 1024, 768);
  std::shared_ptr<Capturer> capturer = NewX11Capturer(xvfb.display());
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  // Four threads each capture ten times, so all 40 must succeed.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        // Different sizes force the shared segment to be rebuilt under the other threads.
        Rect area{0, 0, 1024 - 100 * (t % 2), 768};
        auto img = capturer->CaptureRect(area);
        // (10, 10) is in the red quadrant. The last column (923 or 1023) is past the 512 midpoint,
        // so it must be green; a frame cut to the wrong width or mixed with another thread's fails
        // this.
        if (img && img->Width() == area.Dx() && img->PixAt(10, 10)[0] == 255 &&
            img->PixAt(area.Dx() - 1, 10)[1] == 255) {
          ++good;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 40);
}

TEST(X11Capturer, UnreachableDisplayCountsAsNoDisplay) {
  // An unopenable display counts as no active display, which CaptureScreenImage reports as
  // ErrNoDisplay.
  auto img = CaptureScreenImage(*NewX11Capturer(":65000"), 1920);
  ASSERT_FALSE(img);
  EXPECT_TRUE(img.error().Is(ErrNoDisplay));
}

TEST(CaptureOnXvfb, ScalesTheRealScreen) {
  struct Case {
    int w, h, max_width, want_w, want_h;
  } cases[] = {{1920, 1080, 1280, 1280, 720}, {1366, 768, 1000, 1000, 562}};
  for (const Case& c : cases) {
    Xvfb xvfb(Xvfb::Options{.width = c.w, .height = c.h});
    std::vector<uint8_t> px = Pattern(c.w, c.h);
    xvfb.PaintRoot(px.data(), c.w, c.h);
    auto capturer = NewX11Capturer(xvfb.display());
    auto img = CaptureScreenImage(*capturer, c.max_width);
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_EQ(img->rect(), (Rect{0, 0, c.want_w, c.want_h}));
    // Quarter points fall inside the red and white quadrants. The thresholds leave room for the
    // scaling filter.
    const uint8_t* top_left = img->PixAt(c.want_w / 4, c.want_h / 4);
    const uint8_t* bottom_right = img->PixAt(c.want_w * 3 / 4 + 3, c.want_h * 3 / 4 + 3);
    EXPECT_GT(top_left[0], 230);
    EXPECT_LT(top_left[1], 25);
    EXPECT_GT(bottom_right[2], 230);
    // The JPEG frame is scaled from the server's own pixel layout: same picture.
    auto frame = CaptureFullScreenJPEGMax(*capturer, 85, c.max_width);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->Width, c.want_w);
    EXPECT_EQ(frame->Height, c.want_h);
    auto decoded = DecodeJPEG(frame->Data);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->rect(), img->rect());
    // One sample each in the red, green and blue quadrants; 12 allows for JPEG loss.
    for (auto [x, y] : {std::pair{c.want_w / 4, c.want_h / 4},
                        {c.want_w * 3 / 4, c.want_h / 4},
                        {c.want_w / 4, c.want_h * 3 / 4}}) {
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(decoded->PixAt(x, y)[ch], img->PixAt(x, y)[ch], 12) << x << "," << y;
      }
    }
  }
}

TEST(CaptureOnXvfb, WholeFrameIsEncodedFromTheCapturedPixels) {
  Xvfb xvfb(Xvfb::Options{.width = 1280, .height = 720});
  std::vector<uint8_t> px = Pattern(1280, 720);
  xvfb.PaintRoot(px.data(), 1280, 720);
  std::shared_ptr<Capturer> capturer = NewX11Capturer(xvfb.display());
  auto rgba = capturer->CaptureRect(Rect{0, 0, 1280, 720});
  ASSERT_TRUE(rgba);
  // Encoding the server's BGRX words directly gives the very bytes of encoding the RGBA copy.
  auto frame = CaptureFullScreenJPEGMax(*capturer, 85, 1920);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->Data, *EncodeJPEG(*rgba, 85));
  // Four threads encode at once. A failure becomes an empty Frame, whose data cannot match.
  std::vector<Frame> frames(4);
  std::vector<std::thread> threads;
  for (Frame& f : frames) {
    threads.emplace_back(
        [&f, &capturer] { f = CaptureFullScreenJPEGMax(*capturer, 85, 1920).value_or(Frame{}); });
  }
  for (auto& t : threads) t.join();
  for (const Frame& f : frames) EXPECT_EQ(f.Data, frame->Data);
}

TEST(CaptureOnXvfb, BlackScreenIsBlankAndLuma6IsNot) {
  Xvfb xvfb(Xvfb::Options{.width = 1280, .height = 720});
  auto capturer = NewX11Capturer(xvfb.display());
  struct Case {
    uint8_t r, g, b;
    bool blank;
  } cases[] = {{0, 0, 0, true},
               {5, 5, 5, true},
               {6, 6, 6, false},
               {30, 0, 0, false},
               {0, 0, 30, true}};  // luma 8 and 3: red and blue not swapped
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
    // The same capturer is reused for every fill, so a blank verdict cannot depend on its first
    // capture.
    xvfb.FillRoot(c.r, c.g, c.b);
    auto img = CaptureScreenImage(*capturer, 1920);
    EXPECT_EQ(!img, c.blank);
    if (c.blank) {
      EXPECT_TRUE(img.error().Is(ErrBlankCapture));
    }
    // The JPEG frame is refused exactly when the image capture is, for the same fill.
    auto frame = CaptureFullScreenJPEGMax(*capturer, 85, 1920);
    EXPECT_EQ(!frame, c.blank);
  }
}

}  // namespace
}  // namespace screen
