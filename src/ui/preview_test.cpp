// Preview files of the recent strip: their names, the blurred 320 × 180 picture, reading them
// back, and the placeholder monitor.
#include "ui/preview.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "base/files.h"
#include "screen/jpeg.h"
#include "temp_dir.h"
#include "ui/remote_desktop.h"

namespace ui {
namespace {

TEST(PreviewNames, OnlyASCIILettersAndDigitsSurvive) {
  const std::pair<std::string, std::string> cases[] = {
      {"123456789", "123456789"},
      {"123 456-789", "123_456_789"},
      {"", "peer"},
      {"../etc/passwd", "___etc_passwd"},
      {"аб1", "__1"},
      {"Ab9", "Ab9"},
      {"\xFF\x31", "_1"},  // an invalid byte, then "1"
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(sanitizePeerFileName(in), want) << in;
  EXPECT_EQ(PreviewPath("/tmp/p", "123 456"), "/tmp/p/123_456.jpg");
  EXPECT_EQ(PreviewPath("/tmp/p", ""), "/tmp/p/peer.jpg");
}

std::array<uint8_t, 3> At(const screen::RGBAImage& img, int x, int y) {
  const uint8_t* p = img.PixAt(x, y);
  return {p[0], p[1], p[2]};
}

TEST(Placeholder, TheMonitorsPixelBounds) {
  screen::RGBAImage img = PlaceholderMonitorImage();
  ASSERT_EQ(img.Width(), 320);
  ASSERT_EQ(img.Height(), 180);
  const std::array<uint8_t, 3> bezel{62, 68, 78}, screen_c{200, 214, 232}, window{228, 236, 248};
  // Inclusive bounds: bezel 44–274 × 18–121, screen 50–268 × 24–115, window 54–147 × 28–55,
  // foot 115–203 × 158–171, neck 147–171 × 122–157.
  struct Box {
    int x0, y0, x1, y1;
    std::array<uint8_t, 3> colour;
    std::array<uint8_t, 3> left_of, above;  // just outside its left edge and above its top
  };
  const auto gradient = [&](int y) {
    double t = double(y) / 179;
    return std::array<uint8_t, 3>{lerp8(244, 225, t), lerp8(246, 230, t), lerp8(250, 238, t)};
  };
  const Box boxes[] = {
      {44, 18, 274, 121, bezel, gradient(18), gradient(17)},
      {50, 24, 268, 115, screen_c, bezel, bezel},
      {54, 28, 147, 55, window, screen_c, screen_c},
      {115, 158, 203, 171, bezel, gradient(158), gradient(157)},
      {147, 122, 171, 157, bezel, gradient(122), bezel},
  };
  for (const Box& b : boxes) {
    SCOPED_TRACE(::testing::Message() << b.x0 << "," << b.y0);
    for (auto [x, y] : {std::pair{b.x0, b.y0}, {b.x1, b.y0}, {b.x0, b.y1}, {b.x1, b.y1}}) {
      EXPECT_EQ(At(img, x, y), b.colour) << x << "," << y;
    }
    EXPECT_EQ(At(img, b.x0 - 1, b.y0), b.left_of);
    EXPECT_EQ(At(img, b.x0, b.y0 - 1), b.above);
  }
  // Right of the window and below it lies the screen; right of the bezel, and below the foot, the
  // gradient.
  EXPECT_EQ(At(img, 148, 55), screen_c);
  EXPECT_EQ(At(img, 147, 56), screen_c);
  EXPECT_EQ(At(img, 275, 121), gradient(121));
  EXPECT_EQ(At(img, 203, 172), gradient(172));
  EXPECT_EQ(At(img, 204, 171), gradient(171));
  // The gradient's rows: top, middle and bottom.
  EXPECT_EQ(At(img, 0, 0), (std::array<uint8_t, 3>{244, 246, 250}));
  EXPECT_EQ(At(img, 0, 90), (std::array<uint8_t, 3>{234, 238, 244}));
  EXPECT_EQ(At(img, 319, 179), (std::array<uint8_t, 3>{225, 230, 238}));
  EXPECT_EQ(img.PixAt(5, 5)[3], 255);
}

// The 64 luminance quantisation values of a baseline JPEG, in the file's (zig-zag) order.
std::vector<int> LumaTable(const std::string& jpeg) {
  size_t at = jpeg.find("\xFF\xDB");
  if (at == std::string::npos) return {};
  std::vector<int> out;
  for (size_t i = 0; i < 64; ++i) out.push_back(uint8_t(jpeg[at + 5 + i]));
  return out;
}

// A 800 × 600 (4:3) picture of 8-pixel black and white stripes, sharp enough to read.
std::string Stripes() {
  screen::RGBAImage img(800, 600);
  for (int y = 0; y < 600; ++y) {
    for (int x = 0; x < 800; ++x) {
      uint8_t v = (x / 4) % 2 ? 255 : 0;
      uint8_t* p = img.PixAt(x, y);
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  }
  return *screen::EncodeJPEG(img, 95);
}

TEST(WallpaperPreview, A4to3PictureBecomesABlurred320By180AtQuality82) {
  auto preview = EncodeWallpaperPreview(Stripes());
  ASSERT_TRUE(preview) << preview.error().message();
  auto img = screen::DecodeJPEG(*preview);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->Width(), 320);
  EXPECT_EQ(img->Height(), 180);
  // The encoder's quality shows in its quantisation table: quality 82 scales the standard
  // luminance table by 36 %.
  constexpr int kStandardLuma[8] = {16, 11, 12, 14, 12, 10, 16, 14};  // first entries, zig-zag
  std::vector<int> table = LumaTable(*preview);
  ASSERT_EQ(table.size(), 64u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(table[size_t(i)], (kStandardLuma[i] * 36 + 50) / 100) << i;
  // Through 48 × 27 the stripes melt into grey: no text survives.
  int lo = 255, hi = 0;
  for (int x = 40; x < 280; ++x) {
    int v = img->PixAt(x, 90)[0];
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_LT(hi - lo, 40) << "the stripes are still readable";
}

TEST(WallpaperPreview, ErrorsOfThePicture) {
  EXPECT_FALSE(EncodeWallpaperPreview("not a jpeg"));
  EXPECT_FALSE(EncodeWallpaperPreview(""));
}

TEST(PreviewFiles, WrittenWholeWithTheirPermissionsAndReadBack) {
  testsupport::TempDir tmp;
  std::string dir = tmp.File("previews");
  ASSERT_TRUE(WritePreview(dir, "123456789", Stripes()));
  EXPECT_EQ(*base::PermissionBits(dir) & 0777, 0755u);
  std::string path = PreviewPath(dir, "123456789");
  EXPECT_EQ(*base::PermissionBits(path) & 0777, 0644u);
  EXPECT_FALSE(base::Exists(path + ".tmp"));
  auto img = LoadPreviewJPEG(path);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->Width(), 320);

  // A bad picture leaves the earlier preview in place.
  auto failed = WritePreview(dir, "123456789", "garbage");
  EXPECT_FALSE(failed);
  EXPECT_TRUE(LoadPreviewJPEG(path));

  auto missing = LoadPreviewJPEG(tmp.File("none.jpg"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(base::ErrNotExist));
  ASSERT_TRUE(base::WriteFile(tmp.File("bad.jpg"), "not a jpeg", 0644));
  EXPECT_FALSE(LoadPreviewJPEG(tmp.File("bad.jpg")));
}

}  // namespace
}  // namespace ui
