#include "p2p/chunk_send.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "base/log.h"
#include "fake_data_channel.h"
#include "p2p/chunk_assembler.h"
#include "p2p/messages.h"

namespace p2p {
namespace {

using testsupport::FakeDataChannel;

std::string Payload(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + 7) & 0xFF);
  return s;
}

struct SplitCase {
  size_t size;
  std::vector<size_t> message_sizes;
};

class ChunkSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ChunkSplit, HeadersAndPiecesRebuildThePayload) {
  const SplitCase& c = GetParam();
  FakeDataChannel dc;
  std::string payload = Payload(c.size);
  ASSERT_TRUE(SendChunkedOverDC(&dc, "JP1", payload));
  auto sent = dc.Sent();
  ASSERT_EQ(sent.size(), c.message_sizes.size());
  std::string rebuilt;
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].size(), c.message_sizes[i]) << "message " << i;
    auto h = ParseChunk(sent[i], "JP1");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->total, c.size);
    EXPECT_EQ(h->index, i);
    EXPECT_EQ(h->count, sent.size());
    rebuilt.append(h->piece);
  }
  EXPECT_EQ(rebuilt, payload);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, ChunkSplit,
                         ::testing::Values(SplitCase{1, {12}}, SplitCase{16373, {16384}},
                                           SplitCase{16374, {16384, 12}},
                                           SplitCase{3 * 16373, {16384, 16384, 16384}},
                                           SplitCase{3 * 16373 + 1, {16384, 16384, 16384, 12}}));

TEST(SendChunked, ArgumentRules) {
  FakeDataChannel dc;
  EXPECT_TRUE(SendChunkedOverDC(&dc, "JP1", ""));
  EXPECT_EQ(dc.SentCount(), 0u);
  for (std::string_view tag : {"JP", "JPG1", ""}) {
    auto r = SendChunkedOverDC(&dc, tag, "x");
    ASSERT_FALSE(r) << tag;
    EXPECT_EQ(r.error().message(), "SendChunkedOverDC: bad args");
  }
  auto no_channel = SendChunkedOverDC(nullptr, "JP1", "x");
  ASSERT_FALSE(no_channel);
  EXPECT_EQ(no_channel.error().message(), "SendChunkedOverDC: bad args");
  EXPECT_EQ(dc.SentCount(), 0u);

  // The tile sender's variant treats a missing channel or an empty payload as nothing to do.
  EXPECT_TRUE(SendTL1OverDC(nullptr, "abc"));
  EXPECT_TRUE(SendTL1OverDC(&dc, ""));
  EXPECT_EQ(dc.SentCount(), 0u);
  ASSERT_TRUE(SendTL1OverDC(&dc, "abc"));
  ASSERT_TRUE(SendJPEGOverDC(&dc, "def"));
  auto sent = dc.Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].substr(0, 3), "TL1");
  EXPECT_EQ(sent[1].substr(0, 3), "JP1");
}

TEST(SendChunked, ARefusedChunkIsAnErrorAndStopsThePayload) {
  FakeDataChannel dc;
  dc.RefuseSendsAfter(1);
  auto r = SendChunkedOverDC(&dc, "FL1", Payload(3 * 16373));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "fake: send refused");
  EXPECT_EQ(dc.SentCount(), 1u);

  FakeDataChannel closed(ReadyState::Closed);
  EXPECT_FALSE(SendTL1OverDC(&closed, "abc"));
}

TEST(SendChunked, EveryChunkWaitsUntilTheBufferIsAtTheThreshold) {
  FakeDataChannel dc;
  // After each send the channel reports a full buffer for three polls, then exactly the
  // threshold, which is low enough to send.
  std::atomic<size_t> polls_since_send{0};
  size_t sends_seen = 0;
  dc.SetBufferedAmountSource([&] {
    size_t sent = dc.SentCount();
    if (sent != sends_seen) sends_seen = sent, polls_since_send = 0;
    return ++polls_since_send <= 3 ? uint64_t(100000) : kSendBufferThreshold;
  });
  ASSERT_TRUE(SendChunkedOverDC(&dc, "JP1", Payload(3 * 16373)));
  EXPECT_EQ(dc.SentCount(), 3u);
  EXPECT_EQ(dc.BufferedAmountQueries(), 3u * 4u);
}

TEST(WaitSendBuffer, GivesUpAfterTheLimitWithALogLine) {
  base::LogCapture log;
  FakeDataChannel dc;
  dc.SetBufferedAmount(99999);
  detail::waitSendBufferFor(&dc, kSendBufferThreshold, std::chrono::milliseconds(30));
  EXPECT_GT(dc.BufferedAmountQueries(), 1u);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0],
            "dcjpeg: SCTP send buffer still high after 30ms (BufferedAmount=99999) — продолжаем, "
            "возможна потеря плавности; см. узкий канал / снизьте качество экрана");
}

TEST(WaitSendBuffer, StopsWaitingOnceTheChannelIsClosed) {
  base::LogCapture log;
  FakeDataChannel dc(ReadyState::Closed);
  dc.SetBufferedAmount(99999);
  waitSendBuffer(&dc, kSendBufferThreshold);  // would take 45 s if it waited for the buffer
  EXPECT_EQ(dc.BufferedAmountQueries(), 1u);
  EXPECT_TRUE(log.Lines().empty());
  waitSendBuffer(nullptr, 0);  // nothing to wait for
}

}  // namespace
}  // namespace p2p
