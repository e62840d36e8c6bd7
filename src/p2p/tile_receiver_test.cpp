/*
 * Tests of TileStreamReceiver. Payloads come either from TileEncoder, sent over a fake data
 * channel in chunks, or are hand-built with Header and Entry. Each is applied, and the
 * whole-picture JPEG that comes back is decoded and compared with what was painted. The receiver
 * keeps its picture between payloads, so several tests apply payloads in order and check that
 * earlier tiles survive or are cleared. Malformed or overpriced frames must be refused with
 * ErrBadTL1Frame and a message saying what failed, before any tile is decoded.
 */
#include "p2p/tile_receiver.h"

#include <gtest/gtest.h>

#include "fake_data_channel.h"
#include "hostile_jpeg.h"
#include "p2p/chunk_send.h"
#include "p2p/tile_codec.h"
#include "p2p/tile_test_util.h"
#include "picture_diff.h"
#include "screen/jpeg.h"

namespace p2p {
namespace {

using testsupport::MeanDiff;

// The result of a Feed that must not fail.
std::optional<std::string> Ok(const base::Result<std::optional<std::string>>& r) {
  // On failure this records the error in the test and returns nullopt, so the caller's comparison
  // still runs and fails visibly.
  EXPECT_TRUE(r) << r.error().message();
  return r ? *r : std::nullopt;
}

using testing::Blocks;

// The colour at the middle of each 64 × 64 block, where JPEG keeps flat colours close.
void ExpectBlockCentres(const screen::RGBAImage& shown, const screen::RGBAImage& want) {
  // Samples only at 32 + 64k in x and y, the centre of each 64 × 64 block that Blocks(…, 64)
  // paints. A 1366 × 768 frame gives 21 × 12 samples, each checked on three channels with a
  // tolerance of 24.
  int off = 0;
  for (int y = 32; y < want.Height(); y += 64) {
    for (int x = 32; x < want.Width(); x += 64) {
      for (int ch = 0; ch < 3; ++ch) {
        if (std::abs(int(shown.PixAt(x, y)[ch]) - int(want.PixAt(x, y)[ch])) > 24) ++off;
      }
    }
  }
  EXPECT_EQ(off, 0);
}

// Sends the payload over a fake channel and feeds every message to `rx`; the last result.
base::Result<std::optional<std::string>> Transfer(TileStreamReceiver& rx,
                                                  const std::string& payload) {
  // Every message SendTL1OverDC produced is fed in order. Only the last Feed result is returned,
  // which is the one that completes the payload.
  testsupport::FakeDataChannel dc;
  EXPECT_TRUE(SendTL1OverDC(&dc, payload));
  base::Result<std::optional<std::string>> last;
  for (const auto& m : dc.Sent()) last = rx.Feed(m);
  return last;
}

// Same layout that checkTileEntries reads: u16 index, u32 length, then the JPEG bytes. Any bytes
// can be passed, so broken tiles can be built.
std::string Entry(uint16_t index, std::string_view jpeg) {
  std::string e;
  PutU16(e, index);
  PutU32(e, uint32_t(jpeg.size()));
  e.append(jpeg);
  return e;
}

// The payload header: W, H, C, R, N as five u16 values, in the order applyTilesPayloadToAccum
// reads them.
std::string Header(uint16_t W, uint16_t H, uint16_t C, uint16_t R, uint16_t N) {
  std::string h;
  for (uint16_t v : {W, H, C, R, N}) PutU16(h, v);
  return h;
}

// Encoded at 95, above the receiver's re-encode at 90. Dereferencing assumes the encode succeeds.
std::string SolidJPEG(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  screen::RGBAImage img(w, h);
  testing::Fill(img, img.rect(), r, g, b);
  return *screen::EncodeJPEG(img, 95);
}

// The ASSERT only returns from this helper, so the calling test goes on after a failure.
void ExpectBad(const base::Result<std::string>& r) {
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrBadTL1Frame));
}

// Step 0 sends the full frame. Steps 1 and 2 paint a 64 × 256 yellow bar at x = 320, then at x =
// 640, so only changed tiles travel, and the picture must still match the whole frame. The
// tolerance of 3.0 allows for the host's tile encode plus the receiver's re-encode.
TEST(TileStreamReceiver, RebuildsTheHostPictureAcrossChangingFrames) {
  TileEncoder enc;
  TileStreamReceiver rx;
  auto frame = Blocks(1366, 768, 0, 64);
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    if (step > 0) testing::Fill(frame, {step * 320, 128, step * 320 + 64, 384}, 250, 250, 0);
    auto payload = enc.Step(frame, 8, 4, 90);
    ASSERT_TRUE(payload && *payload);
    auto out = Transfer(rx, **payload);
    ASSERT_TRUE(out && *out) << (out ? "incomplete" : out.error().message());
    auto shown = screen::DecodeJPEG(**out);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->Width(), 1366);
    ASSERT_EQ(shown->Height(), 768);
    EXPECT_LT(MeanDiff(*shown, frame), 3.0);  // two JPEG passes
    ExpectBlockCentres(*shown, frame);
  }
}

// What the host sends at, read back for diagnostics from the payload's first tile.
TEST(TileStreamReceiver, TheTileQualityOfTheLastPayloadIsReadBack) {
  // A fresh encoder and receiver for each quality, so each payload starts a new picture. The value
  // estimated from the first tile's tables must equal the exact quality sent.
  for (int quality : {90, 60, 40}) {
    SCOPED_TRACE(quality);
    TileEncoder enc;
    TileStreamReceiver rx;
    EXPECT_EQ(rx.lastTileQuality(), 0) << "before any payload";
    auto payload = enc.Step(Blocks(640, 360, 0, 64), 8, 4, quality);
    ASSERT_TRUE(payload && *payload);
    auto out = Transfer(rx, **payload);
    ASSERT_TRUE(out && *out);
    EXPECT_EQ(rx.lastTileQuality(), quality);
  }
}

// With W = 64 and C = 2, each place is 32 × 32. Only place 0 is painted, so pixel (50, 10) in
// place 1 keeps the fresh picture's black.
TEST(TileStreamReceiver, UnpaintedPartsAreBlackAndOutsideIndexesAreSkipped) {
  TileStreamReceiver rx;
  // Index 2 = C × R has no place: it is passed over without being decoded.
  std::string payload = Header(64, 32, 2, 1, 2) + Entry(0, SolidJPEG(32, 32, 255, 255, 255)) +
                        Entry(2, "not a jpeg at all");
  auto jpeg = rx.applyTilesPayloadToAccum(payload);
  ASSERT_TRUE(jpeg) << jpeg.error().message();
  auto shown = screen::DecodeJPEG(*jpeg);
  ASSERT_TRUE(shown);
  EXPECT_GT(shown->PixAt(10, 10)[0], 240);
  EXPECT_LT(shown->PixAt(50, 10)[0], 15);
  EXPECT_LT(shown->PixAt(50, 10)[1], 15);
}

// Index 0, then index 1 under the same W, H, C, R: the second payload must leave the first tile
// standing. Switching to C = 1, R = 2 makes places of 64 × 16. Index 1 is then the lower half, and
// the upper half is black again.
TEST(TileStreamReceiver, LaterPayloadsKeepEarlierTilesUntilTheGeometryChanges) {
  TileStreamReceiver rx;
  auto white = SolidJPEG(32, 32, 255, 255, 255);
  ASSERT_TRUE(rx.applyTilesPayloadToAccum(Header(64, 32, 2, 1, 1) + Entry(0, white)));
  auto both = rx.applyTilesPayloadToAccum(Header(64, 32, 2, 1, 1) + Entry(1, white));
  ASSERT_TRUE(both);
  auto shown = screen::DecodeJPEG(*both);
  EXPECT_GT(shown->PixAt(10, 10)[0], 240);
  EXPECT_GT(shown->PixAt(50, 10)[0], 240);

  auto regrid = rx.applyTilesPayloadToAccum(Header(64, 32, 1, 2, 1) +
                                            Entry(1, SolidJPEG(64, 16, 255, 255, 255)));
  ASSERT_TRUE(regrid);
  shown = screen::DecodeJPEG(*regrid);
  EXPECT_LT(shown->PixAt(10, 5)[0], 15) << "a fresh picture after a grid change";
  EXPECT_GT(shown->PixAt(10, 20)[0], 240);
}

// Index 5 is column 5 % 2 = 1, row 5 / 2 = 2, so x 5..10, y 8..10. Pixel (8, 9) is painted. Pixel
// (8, 1) lies in index 1, which is never sent.
TEST(TileStreamReceiver, EdgeTilesAreTheirClippedSize) {
  TileStreamReceiver rx;
  // 10 × 10 in a 2 × 3 grid: places of 5 × 4, the bottom row 5 × 2.
  std::string payload = Header(10, 10, 2, 3, 2) + Entry(0, SolidJPEG(5, 4, 255, 255, 255)) +
                        Entry(5, SolidJPEG(5, 2, 255, 255, 255));
  auto jpeg = rx.applyTilesPayloadToAccum(payload);
  ASSERT_TRUE(jpeg) << jpeg.error().message();
  auto shown = screen::DecodeJPEG(*jpeg);
  ASSERT_TRUE(shown);
  EXPECT_GT(shown->PixAt(1, 1)[0], 150);
  EXPECT_GT(shown->PixAt(8, 9)[0], 150);
  EXPECT_LT(shown->PixAt(8, 1)[0], 100);
}

// Hostile frames of a few hundred bytes that announce far more work than they carry: each is
// refused with what is wrong, before anything is decoded.
TEST(TileStreamReceiver, FramesThatCostMoreThanTheyCarryAreRefused) {
  // An arithmetic-coded black 8K picture small enough to pass every size check except the cost
  // ones.
  std::string giant = testsupport::ArithmeticBlackJPEG(7680, 4320);
  ASSERT_LT(giant.size(), 400u) << "a valid picture of 7680 × 4320 in a few hundred bytes";
  std::string cell = SolidJPEG(32, 32, 9, 9, 9);
  struct Case {
    const char* name;
    std::string payload;
    const char* why;
  };
  // Each case trips one check, and `why` is a substring of its message. In the last case 7680 /
  // 240 = 32 and 4320 / 240 = 18, so the 32 × 18 tile passes on its own. What fails is the
  // whole-picture cost check that a new picture must pay.
  std::vector<Case> cases = {
      {"a tile larger than its place", Header(16, 16, 1, 1, 1) + Entry(0, giant),
       "tile 0 is 7680x4320, its place 16x16"},
      {"a tile smaller than its place",
       Header(64, 32, 2, 1, 1) + Entry(1, SolidJPEG(8, 8, 1, 1, 1)),
       "tile 1 is 8x8, its place 32x32"},
      {"an 8K tile in a few hundred bytes", Header(7680, 4320, 1, 1, 1) + Entry(0, giant),
       "tile 0: picture of 7680x4320 in only"},
      {"the start of an 8K tile whose rest the decoder would make up",
       Header(7680, 4320, 1, 1, 1) + Entry(0, testsupport::TruncatedBaselineJPEG(7680, 4320, 700)),
       "tile 0: picture of 7680x4320 in only 700 bytes"},
      {"one place twice", Header(64, 32, 2, 1, 2) + Entry(0, cell) + Entry(0, cell),
       "tile 0 after tile 0"},
      {"places out of order", Header(64, 32, 2, 1, 2) + Entry(1, cell) + Entry(0, cell),
       "tile 0 after tile 1"},
      {"a new 8K picture for one small tile",
       Header(7680, 4320, 240, 240, 1) + Entry(0, SolidJPEG(32, 18, 9, 9, 9)),
       "new picture of 7680x4320 in only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh receiver per case makes each payload the first one, so the new-picture cost check
    // applies too.
    TileStreamReceiver rx;
    auto r = rx.applyTilesPayloadToAccum(c.payload);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(ErrBadTL1Frame));
    EXPECT_NE(r.error().message().find(c.why), std::string::npos) << r.error().message();
  }
}

// Tile 1 fails the size check in checkTileEntries, so nothing is drawn, not even the valid red
// tile 0. The later payload keeps the geometry and paints only tile 1, so tile 0's green channel
// shows what survived: 255 for white, 0 if red had been painted.
TEST(TileStreamReceiver, AFrameIsCheckedWholeBeforeAnyTileIsPainted) {
  TileStreamReceiver rx;
  auto white = SolidJPEG(32, 32, 255, 255, 255);
  ASSERT_TRUE(
      rx.applyTilesPayloadToAccum(Header(64, 32, 2, 1, 2) + Entry(0, white) + Entry(1, white)));
  // Tile 0 is a good red tile, tile 1 is not its place's size: nothing of the frame is painted.
  auto bad =
      rx.applyTilesPayloadToAccum(Header(64, 32, 2, 1, 2) + Entry(0, SolidJPEG(32, 32, 255, 0, 0)) +
                                  Entry(1, SolidJPEG(16, 32, 0, 0, 0)));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Is(ErrBadTL1Frame));
  auto after = rx.applyTilesPayloadToAccum(Header(64, 32, 2, 1, 1) + Entry(1, white));
  ASSERT_TRUE(after);
  auto shown = screen::DecodeJPEG(*after);
  ASSERT_TRUE(shown);
  EXPECT_GT(shown->PixAt(10, 10)[1], 240) << "tile 0 is still white, not red";
}

// The first full payload is large enough to pay for an 8K picture. The update keeps the geometry,
// so no new-picture check applies to its small size. The decode passes kMaxTileFramePixels as its
// limit explicitly.
TEST(TileStreamReceiver, AnEightKScreenStillStreams) {
  TileEncoder enc;
  TileStreamReceiver rx;
  auto frame = Blocks(7680, 4320, 0, 64);
  auto full = enc.Step(frame, 8, 4, 90);
  ASSERT_TRUE(full && *full);
  auto first = rx.applyTilesPayloadToAccum(**full);
  ASSERT_TRUE(first) << first.error().message();
  testing::Fill(frame, {100, 100, 164, 164}, 250, 250, 0);
  auto one = enc.Step(frame, 8, 4, 90);
  ASSERT_TRUE(one && *one);
  auto update = rx.applyTilesPayloadToAccum(**one);
  ASSERT_TRUE(update) << update.error().message();
  auto shown = screen::DecodeJPEG(*update, kMaxTileFramePixels);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->Width(), 7680);
  EXPECT_EQ(shown->Height(), 4320);
  EXPECT_GT(shown->PixAt(132, 132)[0], 200);
}

// Each header has one zero field, and each is refused with ErrBadTL1Frame.
TEST(TileStreamReceiver, PayloadErrors) {
  auto tile = SolidJPEG(32, 32, 1, 2, 3);
  for (auto head : {Header(64, 32, 2, 1, 0), Header(0, 32, 2, 1, 1), Header(64, 0, 2, 1, 1),
                    Header(64, 32, 0, 1, 1), Header(64, 32, 2, 0, 1)}) {
    TileStreamReceiver rx;
    ExpectBad(rx.applyTilesPayloadToAccum(head + Entry(0, tile)));
  }
  TileStreamReceiver rx;
  // A length of 1 is below the minimum of 2, so ErrBadTL1Frame comes before any header read.
  ExpectBad(rx.applyTilesPayloadToAccum(Header(64, 32, 2, 1, 1) + Entry(0, "\xFF")));
  // A readable length with non-JPEG bytes yields ReadJPEGHeader's own error, not ErrBadTL1Frame.
  auto not_jpeg = rx.applyTilesPayloadToAccum(Header(64, 32, 2, 1, 1) + Entry(0, "not a jpeg"));
  ASSERT_FALSE(not_jpeg);
  EXPECT_EQ(not_jpeg.error().message().rfind("jpeg:", 0), 0u) << not_jpeg.error().message();
  auto good_after_bad = rx.applyTilesPayloadToAccum(Header(64, 32, 2, 1, 1) + Entry(0, tile));
  EXPECT_TRUE(good_after_bad) << good_after_bad.error().message();
  // Three bytes run out inside the second u16, which gives "unexpected EOF". The missing entry
  // below runs out at an entry boundary, which gives "EOF".
  auto short_head = rx.applyTilesPayloadToAccum(std::string("\x00\x40\x00", 3));
  ASSERT_FALSE(short_head);
  EXPECT_EQ(short_head.error().message(), "unexpected EOF");
  auto missing_entry = rx.applyTilesPayloadToAccum(Header(64, 32, 2, 1, 2) + Entry(0, tile));
  ASSERT_FALSE(missing_entry);
  EXPECT_EQ(missing_entry.error().message(), "EOF");
  // A frame larger than 8K would need gigabytes for its picture.
  ExpectBad(rx.applyTilesPayloadToAccum(Header(65535, 65535, 2, 1, 1) + Entry(0, tile)));
}

// Messages ParseChunk does not accept, including a bare JPEG, yield nothing and no error. A TL1
// message whose payload does not hold up is refused with ErrBadTL1Frame.
TEST(TileStreamReceiver, ChunkRules) {
  TileStreamReceiver rx;
  EXPECT_EQ(Ok(rx.Feed("TL1short")), std::optional<std::string>());
  EXPECT_EQ(Ok(rx.Feed("\xFF\xD8 a bare jpeg is not a tile frame")), std::optional<std::string>());
  std::string header_only("TL1\x00\x00\x00\x04\x00\x00\x00\x01", 11);
  auto bad = rx.Feed(header_only);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Is(ErrBadTL1Frame));
}

}  // namespace
}  // namespace p2p
