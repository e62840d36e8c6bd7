/*
 * Tests the tile encoder against a model that encodes every tile on every frame. The main test
 * runs one sequence of frames through both and requires byte-equal payloads, or nothing from both.
 * Smaller tests check the grid arithmetic, the payload's byte layout and single behaviours of the
 * encoder: a full first frame, changes only afterwards, Forget, steps in quality, a new size or
 * grid, clipped tiles, sub-image coordinates and refused sizes. Frames come from Blocks, and
 * payloads are read back with ParseTiles.
 */
#include "p2p/tile_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "p2p/tile_test_util.h"
#include "screen/jpeg.h"

namespace p2p {
namespace {

using testing::Blocks;
using testing::ParseTiles;

// The tile step as first described: every tile encoded on every frame and its JPEG compared with
// the last one sent; after a step down in quality, a tile that still encodes at its old quality to
// the JPEG last sent is kept. The encoder must send exactly what this sends (on sequences where a
// step down does not meet a change too faint to show at the old quality: the encoder judges those
// by pixels and sends them).
class EncodeEveryTile {
 public:
  std::optional<std::string> Step(const screen::RGBAImage& img, int cols, int rows, int quality) {
    int w = img.Width(), h = img.Height();
    // Any change of size or grid clears the model's memory and sends every tile, as NewGeometry
    // does.
    if (w != w_ || h != h_ || cols != c_ || rows != r_) {
      last_sent_.clear();
      w_ = w, h_ = h, c_ = cols, r_ = rows;
      send_all_ = true;
    }
    TileGrid grid{w, h, cols, rows};
    std::map<uint16_t, std::string> changed;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        screen::Rect t = grid.Tile(c, r);
        if (t.Empty()) continue;
        int ox = img.rect().x0, oy = img.rect().y0;
        screen::RGBAImage tile = img.SubImage({t.x0 + ox, t.y0 + oy, t.x1 + ox, t.y1 + oy});
        auto index = uint16_t(r * cols + c);
        std::string& last = last_sent_[index];
        int& last_quality = last_quality_[index];
        // The step-down rule: a tile last sent at a higher quality is kept when re-encoding it at
        // that quality still gives the bytes last sent.
        if (!send_all_ && !last.empty() && last_quality > quality &&
            screen::EncodeJPEG(tile, last_quality) == last) {
          continue;
        }
        auto jpeg = screen::EncodeJPEG(tile, quality);
        // A failed encoding leaves both the bytes and the quality remembered for the tile as they
        // were.
        if (!jpeg) continue;
        // This compares the JPEG bytes directly; the encoder reaches the same choice by comparing
        // pixels.
        if (!send_all_ && !last.empty() && last == *jpeg) continue;
        last = *jpeg;
        last_quality = quality;
        changed[index] = *jpeg;
      }
    }
    send_all_ = false;
    if (changed.empty()) return std::nullopt;
    return BuildTilePayload(uint16_t(w), uint16_t(h), uint16_t(cols), uint16_t(rows), changed);
  }

 private:
  std::map<uint16_t, std::string> last_sent_;
  std::map<uint16_t, int> last_quality_;
  int w_ = -1, h_ = -1, c_ = -1, r_ = -1;
  bool send_all_ = true;
};

void Noise(screen::RGBAImage& img, screen::Rect r, unsigned seed) {
  // A fixed seed gives the same noise on every run; alpha is left as it is.
  std::mt19937 rng(seed);
  for (int y = r.y0; y < r.y1; ++y) {
    for (int x = r.x0; x < r.x1; ++x) {
      uint8_t* p = img.PixAt(x, y);
      p[0] = uint8_t(rng()), p[1] = uint8_t(rng()), p[2] = uint8_t(rng());
    }
  }
}

TEST(TileEncoder, SendsExactlyWhatEncodingEveryTileSends) {
  struct Frame {
    const char* what;
    screen::RGBAImage img;
    int cols = 8, rows = 4, quality = 90;
  };
  auto a = Blocks(640, 360);
  std::vector<Frame> frames;
  auto add = [&](const char* what, screen::RGBAImage img, int cols = 8, int rows = 4,
                 int quality = 90) {
    frames.push_back({what, std::move(img), cols, rows, quality});
  };
  add("first frame", a);
  // Equal pixels in a separate image must send nothing, so change is judged by content and not by
  // which image is passed.
  add("the same pixels in another image", a.Clone());
  auto one = a.Clone();
  testing::Fill(one, {100, 100, 110, 110}, 255, 255, 255);
  add("one tile painted", one);
  auto faint = one.Clone();
  // Flipping the low bit of green may or may not change the JPEG; the model and the encoder must
  // agree either way.
  faint.PixAt(300, 200)[1] ^= 1;  // may or may not survive quantisation
  add("one pixel one level off", faint);
  auto alpha = faint.Clone();
  // The pixel comparison sees this alpha change, but the re-encoded JPEG equals the last one, so
  // both send nothing for these tiles.
  for (int x = 0; x < 640; ++x) alpha.PixAt(x, 5)[3] = 0;  // JPEG has no alpha
  add("alpha only", alpha);
  add("back to the first picture", a.Clone());
  auto noisy = a.Clone();
  Noise(noisy, {50, 30, 400, 250}, 1);
  add("noise over many tiles", noisy);
  auto noisy2 = noisy.Clone();
  Noise(noisy2, {200, 100, 260, 140}, 2);
  add("noise inside the noise", noisy2);
  // The same pixels at 60: tiles sent at 90 are kept, so this frame sends nothing.
  add("lower quality", noisy2, 8, 4, 60);
  add("lower quality again", noisy2.Clone(), 8, 4, 60);
  auto noisy3 = noisy2.Clone();
  Noise(noisy3, {500, 20, 620, 80}, 3);
  add("lower quality with a change", noisy3, 8, 4, 60);
  add("lower still", noisy3.Clone(), 8, 4, 40);
  // Back at 90, every tile last sent at 60 or 40 goes out again at 90.
  add("quality back up", noisy3, 8, 4, 90);
  add("another grid", noisy2, 4, 4);
  add("another grid, unchanged", noisy2.Clone(), 4, 4);
  // The grid stays 4 × 4, but the new frame size resets the memory.
  add("smaller frame", Blocks(320, 200, 3), 4, 4);
  auto big = Blocks(400, 300, 3);
  // This 320 × 200 sub-image has the same size and grid as the frame before, so no reset happens:
  // its tiles are judged by pixels read at the sub-image's offset.
  add("a sub-image of the same size", big.SubImage({40, 60, 360, 260}), 4, 4);
  auto shifted = big.Clone();
  // (300, 200) in big is (260, 140) in the sub-image; with 80 × 50 tiles that is column 3, row 2,
  // index 11.
  testing::Fill(shifted, {300, 200, 310, 210}, 0, 0, 0);
  add("the sub-image with one tile changed", shifted.SubImage({40, 60, 360, 260}), 4, 4);
  // 10 × 10 in an 8 × 4 grid gives tiles of 2 × 3, so columns 5 to 7 do not exist and must not be
  // sent.
  add("a tiny frame with vanishing tiles", Blocks(10, 10), 8, 4);
  add("the tiny frame again", Blocks(10, 10), 8, 4);

  TileEncoder enc;
  EncodeEveryTile reference;
  int sent = 0;
  for (const Frame& f : frames) {
    auto got = enc.Step(f.img, f.cols, f.rows, f.quality);
    // Every frame here fits the payload's limits, so Step must never fail.
    ASSERT_TRUE(got) << f.what;
    auto want = reference.Step(f.img, f.cols, f.rows, f.quality);
    ASSERT_EQ(got->has_value(), want.has_value()) << f.what;
    if (want) {
      EXPECT_TRUE(**got == *want) << f.what;
      ++sent;
    }
  }
  // The sequence must actually exercise sending, not agree only on sending nothing.
  EXPECT_GE(sent, 10) << "the sequence should mostly change something";
}

TEST(TileGrid, SizesAndVanishingTiles) {
  TileGrid hd{1920, 1080, 8, 4};
  EXPECT_EQ(hd.TileW(), 240);
  EXPECT_EQ(hd.TileH(), 270);
  EXPECT_EQ(hd.Tile(7, 3), (screen::Rect{1680, 810, 1920, 1080}));

  TileGrid laptop{1366, 768, 8, 4};
  // 1366 / 8 = 170.75, rounded up to 171; the last column is 1366 − 7 × 171 = 169 wide.
  EXPECT_EQ(laptop.TileW(), 171);
  EXPECT_EQ(laptop.TileH(), 192);
  EXPECT_EQ(laptop.Tile(7, 0).Dx(), 169);

  TileGrid tiny{10, 10, 8, 4};
  EXPECT_EQ(tiny.TileW(), 2);
  EXPECT_EQ(tiny.TileH(), 3);
  // Column 4 covers x 8 to 10; row 3 covers y 9 to 10, so it is 1 pixel high.
  EXPECT_EQ(tiny.Tile(4, 0), (screen::Rect{8, 0, 10, 3}));
  for (int c = 5; c < 8; ++c) EXPECT_TRUE(tiny.Tile(c, 0).Empty()) << c;
  EXPECT_EQ(tiny.Tile(0, 3).Dy(), 1);
}

TEST(BuildTilePayload, LayoutInIndexOrderWithoutEmptyEntries) {
  std::map<uint16_t, std::string> tiles{{300, "ccc"}, {2, "a"}, {7, ""}, {40, "bb"}};
  std::string p = BuildTilePayload(1920, 1080, 8, 4, tiles);
  // Header: 1920 = 0x0780, 1080 = 0x0438, 8, 4, then N = 3, because the empty entry 7 is left out.
  std::string want("\x07\x80\x04\x38\x00\x08\x00\x04\x00\x03", 10);
  want += std::string("\x00\x02\x00\x00\x00\x01", 6) + "a";
  want += std::string("\x00\x28\x00\x00\x00\x02", 6) + "bb";
  // Index 300 is 0x012C; entries come out in ascending index order whatever order the map was
  // written in.
  want += std::string("\x01\x2c\x00\x00\x00\x03", 6) + "ccc";
  EXPECT_EQ(p, want);
}

TEST(TileEncoder, FirstFrameCarriesEveryTileInIndexOrder) {
  TileEncoder enc;
  auto img = Blocks(1920, 1080);
  auto out = enc.Step(img, 8, 4, 90);
  ASSERT_TRUE(out && *out);
  auto p = ParseTiles(**out);
  EXPECT_EQ(p.W, 1920);
  EXPECT_EQ(p.H, 1080);
  EXPECT_EQ(p.C, 8);
  EXPECT_EQ(p.R, 4);
  ASSERT_EQ(p.N, 32);
  for (uint16_t i = 0; i < 32; ++i) EXPECT_EQ(p.order[i], i);
  // Each entry is exactly its tile's pixels.
  auto tile9 = screen::DecodeJPEG(p.tiles[9]);
  ASSERT_TRUE(tile9);
  EXPECT_EQ(tile9->Width(), 240);
  EXPECT_EQ(tile9->Height(), 270);
  EXPECT_EQ(p.tiles[9], *screen::EncodeJPEG(img.SubImage({240, 270, 480, 540}), 90));
}

TEST(TileEncoder, OnlyChangedTilesFollow) {
  TileEncoder enc;
  auto img = Blocks(1920, 1080);
  ASSERT_TRUE(enc.Step(img, 8, 4, 90));
  auto same = enc.Step(img.Clone(), 8, 4, 90);
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same) << "an unchanged screen sends nothing";

  auto changed = img.Clone();
  // 500 / 240 = 2 and 300 / 270 = 1, so the painted square falls in index 1 × 8 + 2 = 10.
  testing::Fill(changed, {500, 300, 520, 320}, 255, 0, 0);  // inside tile (2, 1) = index 10
  auto one = enc.Step(changed, 8, 4, 90);
  ASSERT_TRUE(one && *one);
  auto p = ParseTiles(**one);
  ASSERT_EQ(p.N, 1);
  EXPECT_EQ(p.order[0], 10);
}

TEST(TileEncoder, AfterAForgottenPayloadEveryTileFollowsOnce) {
  TileEncoder enc;
  auto img = Blocks(1920, 1080);
  ASSERT_TRUE(enc.Step(img, 8, 4, 90));
  auto changed = img.Clone();
  testing::Fill(changed, {500, 300, 520, 320}, 255, 0, 0);
  ASSERT_TRUE(enc.Step(changed, 8, 4, 90));
  enc.Forget();  // that payload never reached the channel
  auto all = enc.Step(changed.Clone(), 8, 4, 90);
  ASSERT_TRUE(all && *all);
  EXPECT_EQ(ParseTiles(**all).N, 32);
  auto same = enc.Step(changed.Clone(), 8, 4, 90);
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same) << "then only changes again";
}

// A sender that lowers the quality for a slow link pays only for the tiles that change; raising
// it again sends the tiles that were sent below the new quality, at it.
TEST(TileEncoder, AStepDownKeepsUnchangedTilesAndAStepUpRaisesTheLowerOnes) {
  TileEncoder enc;
  // 640 / 8 = 80 and 360 / 4 = 90.
  auto img = Blocks(640, 360);  // tiles of 80 × 90
  ASSERT_TRUE(enc.Step(img, 8, 4, 90));
  // Every tile was sent at 90, which is at least 60, and no pixel changed.
  auto down = enc.Step(img.Clone(), 8, 4, 60);
  ASSERT_TRUE(down);
  EXPECT_FALSE(*down) << "a lower quality alone sends nothing";

  struct Case {
    const char* what;
    screen::Rect paint;  // nothing when empty
    int quality;
    std::map<uint16_t, int> want;  // tile index → the quality it goes out at
  };
  // Paint at x 250 falls in column 3 (index 11) and x 330 in column 4 (index 12), both in row 1.
  // At 60, tile 12 (sent at 40) goes out again while tile 11 (sent at 60) stays. At 90, both are
  // below and go out again.
  const Case cases[] = {
      {"tile 11 changes at 60", {250, 100, 270, 120}, 60, {{11, 60}}},
      {"tile 12 changes at 40", {330, 100, 350, 120}, 40, {{12, 40}}},
      {"up to 60: tile 12 again", {}, 60, {{12, 60}}},
      {"up to 90: both again", {}, 90, {{11, 90}, {12, 90}}},
      {"unchanged at 90", {}, 90, {}},
  };
  screen::RGBAImage screen = img.Clone();
  TileGrid grid{640, 360, 8, 4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.paint.Empty()) testing::Fill(screen, c.paint, 255, 0, 0);
    auto got = enc.Step(screen.Clone(), 8, 4, c.quality);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->has_value(), !c.want.empty());
    if (c.want.empty()) continue;
    auto p = ParseTiles(**got);
    ASSERT_EQ(p.N, c.want.size());
    for (const auto& [index, quality] : c.want) {
      // Each expected entry must be its tile's current pixels encoded at the quality given.
      screen::Rect t = grid.Tile(index % 8, index / 8);
      EXPECT_EQ(p.tiles[index], *screen::EncodeJPEG(screen.SubImage(t), quality)) << index;
    }
  }
}

TEST(TileEncoder, ANewSizeOrGridResendsEverything) {
  TileEncoder enc;
  auto img = Blocks(1920, 1080);
  ASSERT_TRUE(enc.Step(img, 8, 4, 90));
  // The same picture in a 4 × 4 grid still sends all 16 tiles.
  auto regrid = enc.Step(img, 4, 4, 90);
  ASSERT_TRUE(regrid && *regrid);
  EXPECT_EQ(ParseTiles(**regrid).N, 16);
  auto smaller = enc.Step(Blocks(1280, 720), 4, 4, 90);
  ASSERT_TRUE(smaller && *smaller);
  EXPECT_EQ(ParseTiles(**smaller).N, 16);
  EXPECT_EQ(ParseTiles(**smaller).W, 1280);
}

TEST(TileEncoder, NarrowFramesLeaveOutTilesThatDoNotExist) {
  TileEncoder enc;
  auto out = enc.Step(Blocks(10, 10), 8, 4, 90);
  ASSERT_TRUE(out && *out);
  auto p = ParseTiles(**out);
  // Columns 0 to 4 exist in each of the 4 rows, so 5 × 4 = 20 tiles are sent.
  ASSERT_EQ(p.N, 20);  // columns 0..4 of rows 0..3
  for (uint16_t idx : p.order) EXPECT_LT(idx % 8, 5) << idx;
  // Index 28 is column 4, row 3: x 8 to 10 and y 9 to 10, so 2 × 1 pixels.
  auto bottom = screen::DecodeJPEG(p.tiles[3 * 8 + 4]);
  ASSERT_TRUE(bottom);
  EXPECT_EQ(bottom->Width(), 2);
  EXPECT_EQ(bottom->Height(), 1);
}

TEST(TileEncoder, CutsTilesInTheImagesOwnCoordinates) {
  // A sub-image whose rectangle does not start at (0, 0) is tiled from its own corner.
  auto big = Blocks(200, 100);
  // The part is 100 × 80; a 2 × 2 grid gives 50 × 40 tiles, so tile 0 is big's (40, 20) to (90,
  // 60).
  auto part = big.SubImage({40, 20, 140, 100});
  TileEncoder enc;
  auto out = enc.Step(part, 2, 2, 90);
  ASSERT_TRUE(out && *out);
  auto p = ParseTiles(**out);
  EXPECT_EQ(p.W, 100);
  EXPECT_EQ(p.H, 80);
  EXPECT_EQ(p.tiles[0], *screen::EncodeJPEG(big.SubImage({40, 20, 90, 60}), 90));
}

TEST(TileEncoder, RefusesWhatThePayloadCannotDescribe) {
  TileEncoder enc;
  auto img = Blocks(32, 32);
  // A grid with 0 columns is refused, as are 300 × 300 = 90000 tiles (more than 65536) and a width
  // of 70000 (above 65535).
  EXPECT_FALSE(enc.Step(img, 0, 4, 90));
  EXPECT_FALSE(enc.Step(img, 300, 300, 90));  // 90000 tiles: indexes would wrap
  EXPECT_FALSE(enc.Step(screen::RGBAImage(70000, 1), 8, 1, 90));
}

}  // namespace
}  // namespace p2p
