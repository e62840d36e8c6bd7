#include "p2p/jpeg_receiver.h"

#include <gtest/gtest.h>

#include "hostile_jpeg.h"
#include "p2p/wire.h"
#include "screen/jpeg.h"

namespace p2p {
namespace {

// The result of a Feed that must not fail.
std::optional<std::string> Ok(const base::Result<std::optional<std::string>>& r) {
  EXPECT_TRUE(r) << r.error().message();
  return r ? *r : std::nullopt;
}

std::string Chunk(std::string_view tag, uint32_t total, uint16_t index, uint16_t count,
                  std::string_view piece) {
  std::string m(tag);
  PutU32(m, total);
  PutU16(m, index);
  PutU16(m, count);
  m.append(piece);
  return m;
}

// A frame in progress made of chunk 0 of a two-chunk frame of "abcd"; completing it takes "cd".
void StartFrame(JPEGReceiver& rx) {
  auto r = rx.Feed(Chunk("JP1", 4, 0, 2, "ab"));
  ASSERT_TRUE(r && !*r);
}

void ExpectBad(const base::Result<std::optional<std::string>>& r) {
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrBadJPEGFrame));
  EXPECT_EQ(r.error().message(), "bad jpeg dc frame");
}

TEST(JPEGReceiver, ThreeChunksGiveTheFrameAtTheLast) {
  JPEGReceiver rx;
  EXPECT_EQ(Ok(rx.Feed(Chunk("JP1", 7, 0, 3, "abc"))), std::optional<std::string>());
  EXPECT_EQ(Ok(rx.Feed(Chunk("JP1", 7, 1, 3, "de"))), std::optional<std::string>());
  EXPECT_EQ(Ok(rx.Feed(Chunk("JP1", 7, 2, 3, "fg"))), std::optional<std::string>("abcdefg"));
  // The receiver is empty again: the next frame starts clean.
  EXPECT_EQ(Ok(rx.Feed(Chunk("JP1", 2, 0, 1, "hi"))), std::optional<std::string>("hi"));
}

TEST(JPEGReceiver, AMissingMiddleChunkFailsAtTheLast) {
  JPEGReceiver rx;
  ASSERT_TRUE(rx.Feed(Chunk("JP1", 7, 0, 3, "abc")));
  ExpectBad(rx.Feed(Chunk("JP1", 7, 2, 3, "fg")));
  // A later complete frame still comes through.
  EXPECT_EQ(Ok(rx.Feed(Chunk("JP1", 2, 0, 1, "ok"))), std::optional<std::string>("ok"));
}

TEST(JPEGReceiver, ASecondChunkZeroStartsOver) {
  JPEGReceiver rx;
  ASSERT_TRUE(rx.Feed(Chunk("JP1", 4, 0, 2, "XX")));
  ASSERT_TRUE(rx.Feed(Chunk("JP1", 4, 0, 2, "ab")));
  EXPECT_EQ(Ok(rx.Feed(Chunk("JP1", 4, 1, 2, "cd"))), std::optional<std::string>("abcd"));
}

TEST(JPEGReceiver, HeaderErrorsDropTheFrameInProgress) {
  std::string piece = "zz";
  std::vector<std::pair<const char*, std::string>> cases = {
      {"header only", Chunk("JP1", 4, 1, 2, "")},
      {"total 0", Chunk("JP1", 0, 1, 2, piece)},
      {"total above 12 MiB", Chunk("JP1", 12'582'913, 1, 2, piece)},
      {"count 0", Chunk("JP1", 4, 1, 0, piece)},
  };
  for (const auto& [name, msg] : cases) {
    SCOPED_TRACE(name);
    JPEGReceiver rx;
    StartFrame(rx);
    ExpectBad(rx.Feed(msg));
    // The first half is gone, so the second half alone is a length mismatch.
    ExpectBad(rx.Feed(Chunk("JP1", 4, 1, 2, "cd")));
  }
}

TEST(JPEGReceiver, ErrorsThatLeaveTheFrameInProgress) {
  std::vector<std::pair<const char*, std::string>> cases = {
      {"single chunk of the wrong length", Chunk("JP1", 5, 0, 1, "abcd")},
      {"index not below count", Chunk("JP1", 4, 2, 2, "cd")},
  };
  for (const auto& [name, msg] : cases) {
    SCOPED_TRACE(name);
    JPEGReceiver rx;
    StartFrame(rx);
    ExpectBad(rx.Feed(msg));
    EXPECT_EQ(Ok(rx.Feed(Chunk("JP1", 4, 1, 2, "cd"))), std::optional<std::string>("abcd"));
  }
}

TEST(JPEGReceiver, TheLargestFrameIsAccepted) {
  const uint32_t total = 12'582'912;
  std::string frame(total, '\0');
  for (uint32_t i = 0; i < total; ++i) frame[i] = char(i % 251);
  uint16_t count = uint16_t((total + 16372) / 16373);
  JPEGReceiver rx;
  base::Result<std::optional<std::string>> last;
  for (uint16_t i = 0; i < count; ++i) {
    last =
        rx.Feed(Chunk("JP1", total, i, count, std::string_view(frame).substr(i * 16373u, 16373)));
    ASSERT_TRUE(last) << "chunk " << i;
  }
  ASSERT_TRUE(*last);
  EXPECT_EQ(**last, frame);
}

TEST(JPEGReceiver, TheBufferNeverGrowsPastTheAnnouncedTotal) {
  JPEGReceiver rx;
  std::string piece(16373, 'p');
  ASSERT_TRUE(rx.Feed(Chunk("JP1", 20000, 0, 3, piece)));
  // A surplus chunk would take the frame past its 20000 bytes.
  ExpectBad(rx.Feed(Chunk("JP1", 20000, 1, 3, piece)));
  // Repeating middle chunks with no frame in progress cannot build up memory either.
  ASSERT_TRUE(rx.Feed(Chunk("JP1", 20000, 1, 3, piece)));
  ExpectBad(rx.Feed(Chunk("JP1", 20000, 1, 3, piece)));
}

TEST(JPEGReceiver, BareJPEGsAndOtherMessages) {
  JPEGReceiver rx;
  EXPECT_EQ(Ok(rx.Feed("\xFF\xD8")), std::optional<std::string>("\xFF\xD8"));
  std::string jpeg = "\xFF\xD8\xFF\xE0 rest of a picture";
  EXPECT_EQ(Ok(rx.Feed(jpeg)), std::optional<std::string>(jpeg));
  EXPECT_EQ(Ok(rx.Feed("\xFF")), std::optional<std::string>());
  EXPECT_EQ(Ok(rx.Feed("")), std::optional<std::string>());
  EXPECT_EQ(Ok(rx.Feed("XYZ0123456789")), std::optional<std::string>());
  EXPECT_EQ(Ok(rx.Feed("JP1short")), std::optional<std::string>());  // under 11 bytes: not a chunk
}

// The header of a complete image is read before it goes to the view, so a picture that would cost
// far more to decode than it carries never reaches the decoder; real pictures pass unchanged.
TEST(JPEGReceiver, PicturesTheirBytesCannotPayForAreRefused) {
  screen::RGBAImage desk(1920, 1080);
  std::string real = *screen::EncodeJPEG(desk, 85);  // a black screen: the densest real picture
  struct Case {
    const char* name;
    std::string jpeg;
    const char* why;  // empty: accepted
  };
  std::vector<Case> cases = {
      {"a black 1920 × 1080 screen", real, ""},
      {"a valid 8K picture in a few hundred bytes", testsupport::ArithmeticBlackJPEG(7680, 4320),
       "picture of 7680x4320 in only"},
      {"the start of an 8K picture", testsupport::TruncatedBaselineJPEG(7680, 4320, 700),
       "picture of 7680x4320 in only 700"},
      {"larger than the largest screen", testsupport::ArithmeticBlackJPEG(7681, 4320),
       "picture of 7681x4320 is larger than the largest screen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool bare : {false, true}) {
      JPEGReceiver rx;
      auto r = rx.Feed(bare ? c.jpeg : Chunk("JP1", uint32_t(c.jpeg.size()), 0, 1, c.jpeg));
      if (*c.why == '\0') {
        EXPECT_EQ(Ok(r), std::optional<std::string>(c.jpeg));
        continue;
      }
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().Is(ErrBadJPEGFrame));
      EXPECT_NE(r.error().message().find(c.why), std::string::npos) << r.error().message();
    }
  }
}

}  // namespace
}  // namespace p2p
