/*
 * Unit tests of RGBAImage sharing and clipping, of JPEG encoding, decoding, header reading and
 * quality estimation, and of Lanczos scaling, all on synthetic pictures.
 */
#include "screen/image.h"

#include <gtest/gtest.h>

#include "screen/jpeg.h"
#include "screen/jpeg_quality.h"
#include "screen/scale.h"

namespace screen {
namespace {

// Red rises from 0 to 255 left to right, green from top to bottom, and blue stays at 128; max(1, w
// - 1) avoids a division by zero for a one-pixel side. For example, with w = 64, x = 63 gives 255.
RGBAImage Gradient(int w, int h) {
  RGBAImage img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.PixAt(x, y);
      p[0] = uint8_t(x * 255 / std::max(1, w - 1));
      p[1] = uint8_t(y * 255 / std::max(1, h - 1));
      p[2] = 128;
      p[3] = 255;
    }
  }
  return img;
}

TEST(RGBAImage, SubImageSharesPixelsInSourceCoordinates) {
  RGBAImage img = Gradient(40, 30);
  RGBAImage sub = img.SubImage(Rect{10, 5, 20, 25});
  EXPECT_EQ(sub.rect(), (Rect{10, 5, 20, 25}));
  // Equal pointers prove the sub-image addresses the source's own bytes, in source coordinates.
  EXPECT_EQ(sub.PixAt(12, 7), img.PixAt(12, 7));  // same storage
  sub.PixAt(10, 5)[0] = 7;
  EXPECT_EQ(img.PixAt(10, 5)[0], 7);
  RGBAImage clipped = img.SubImage(Rect{35, 25, 50, 50});
  // The request is clipped to the 40x30 image: {35,25,50,50} becomes {35,25,40,30}.
  EXPECT_EQ(clipped.rect(), (Rect{35, 25, 40, 30}));
  EXPECT_TRUE(img.SubImage(Rect{50, 50, 60, 60}).Empty());
  RGBAImage copy = sub.Clone();
  EXPECT_TRUE(copy.SamePixels(sub));
  copy.PixAt(10, 5)[0] = 9;
  // The clone is private: writing 9 into it leaves the source at 7.
  EXPECT_EQ(img.PixAt(10, 5)[0], 7);
}

TEST(JPEG, RoundTripIsCloseAndDeterministic) {
  RGBAImage img = Gradient(64, 48);
  auto a = EncodeJPEG(img, 90);
  ASSERT_TRUE(a);
  // Encoding is byte-identical across calls and across strides: the sub-image keeps the source's
  // 256-byte rows, while its clone has compact 128-byte ones.
  auto b = EncodeJPEG(img.Clone(), 90);
  ASSERT_TRUE(b);
  EXPECT_EQ(*a, *b);
  auto sub_bytes = EncodeJPEG(img.SubImage(Rect{16, 16, 48, 40}), 90);
  auto sub_copy_bytes = EncodeJPEG(img.SubImage(Rect{16, 16, 48, 40}).Clone(), 90);
  ASSERT_TRUE(sub_bytes && sub_copy_bytes);
  EXPECT_EQ(*sub_bytes, *sub_copy_bytes);
  auto back = DecodeJPEG(*a);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Width(), 64);
  EXPECT_EQ(back->Height(), 48);
  // The gradient's corners survive: red 255 at the right edge and green 255 at the bottom, within
  // 12.
  EXPECT_NEAR(back->PixAt(63, 0)[0], 255, 12);
  EXPECT_NEAR(back->PixAt(0, 47)[1], 255, 12);
  EXPECT_EQ(back->PixAt(5, 5)[3], 255);
}

TEST(JPEG, GarbageAndTruncationFail) {
  EXPECT_FALSE(DecodeJPEG("not a jpeg"));
  EXPECT_FALSE(DecodeJPEG(""));
  auto bytes = EncodeJPEG(Gradient(64, 48), 80);
  ASSERT_TRUE(bytes);
  // A stream cut in half must fail rather than return a partial picture.
  EXPECT_FALSE(DecodeJPEG(std::string_view(*bytes).substr(0, bytes->size() / 2)));
  // An empty image has nothing to encode.
  EXPECT_FALSE(EncodeJPEG(RGBAImage(), 80));
  // A failure leaves nothing behind that spoils the next, valid picture.
  auto after = DecodeJPEG(*bytes);
  ASSERT_TRUE(after) << after.error().message();
  EXPECT_EQ(after->Width(), 64);
}

TEST(JPEG, HeaderGivesTheAnnouncedSize) {
  auto bytes = EncodeJPEG(Gradient(64, 48), 80);
  ASSERT_TRUE(bytes);
  auto head = ReadJPEGHeader(*bytes);
  ASSERT_TRUE(head) << head.error().message();
  EXPECT_EQ(head->width, 64);
  EXPECT_EQ(head->height, 48);
  EXPECT_EQ(head->Pixels(), 64 * 48);
  // The headers up to the start of the scan are enough: the size is known before any pixel data.
  size_t scan = bytes->find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  // Only a few bytes past the found marker are kept, so the header must be readable before the
  // pixel data.
  auto only_head = ReadJPEGHeader(std::string_view(*bytes).substr(0, scan + 16));
  ASSERT_TRUE(only_head);
  EXPECT_EQ(only_head->width, 64);
  for (std::string_view bad : {std::string_view("not a jpeg"), std::string_view()}) {
    auto r = ReadJPEGHeader(bad);
    ASSERT_FALSE(r);
    // rfind at position 0 returning 0 means the message starts with "jpeg: ".
    EXPECT_EQ(r.error().message().rfind("jpeg: ", 0), 0u) << r.error().message();
  }
  EXPECT_TRUE(DecodeJPEG(*bytes)) << "a failed header read spoils nothing";
}

// The quality read back from the tables is the one the picture was encoded at, whatever the
// picture shows; a stream without a header says so.
TEST(JPEG, QualityIsReadBackFromTheTables) {
  // A uniform image and an odd-sized gradient, at qualities from 1 to 100 including both
  // neighbours of 50.
  const RGBAImage pictures[] = {RGBAImage(64, 48), Gradient(97, 33)};
  for (int q : {1, 10, 40, 49, 50, 51, 62, 85, 90, 99, 100}) {
    for (const RGBAImage& img : pictures) {
      auto jpeg = EncodeJPEG(img, q);
      ASSERT_TRUE(jpeg);
      auto got = EstimateJPEGQuality(*jpeg);
      ASSERT_TRUE(got) << q << ": " << got.error().message();
      EXPECT_EQ(*got, q);
    }
  }
  EXPECT_FALSE(EstimateJPEGQuality(""));
  EXPECT_FALSE(EstimateJPEGQuality("not a jpeg at all"));
  // A stream that ends after its first three bytes has no tables to read a quality from.
  EXPECT_FALSE(EstimateJPEGQuality(std::string("\xff\xd8\xff", 3)));
}

TEST(JPEG, PixelLimitRefusesLargePicturesBeforeDecoding) {
  auto bytes = EncodeJPEG(Gradient(64, 48), 80);
  ASSERT_TRUE(bytes);
  // The limit is inclusive: exactly 64*48 pixels decodes, and one pixel fewer is refused.
  EXPECT_TRUE(DecodeJPEG(*bytes, 64 * 48));
  auto refused = DecodeJPEG(*bytes, 64 * 48 - 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "jpeg: image too large");
}

TEST(Scale, ExactSize) {
  // The rightmost column of the scaled picture keeps the gradient's full red, within 6.
  auto small = ScaleLanczos(Gradient(1366, 768), 1000, 562);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->Width(), 1000);
  EXPECT_EQ(small->Height(), 562);
  EXPECT_NEAR(small->PixAt(999, 0)[0], 255, 6);
  // The bottom-right quarter of the gradient starts at a red of about 128, so the scaled corner
  // stays above 100; a scaler that read from the storage origin would give about 0.
  auto sub = ScaleLanczos(Gradient(100, 100).SubImage(Rect{50, 50, 100, 100}), 25, 25);
  ASSERT_TRUE(sub);
  EXPECT_GT(sub->PixAt(0, 0)[0], 100);
  // An empty source cannot be scaled.
  EXPECT_FALSE(ScaleLanczos(RGBAImage(), 10, 10));
}

}  // namespace
}  // namespace screen
