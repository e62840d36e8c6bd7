#include "p2p/chunk_send.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "base/log.h"
#include "fake_data_channel.h"
#include "p2p/chunk_assembler.h"
#include "p2p/messages.h"

namespace p2p {
namespace {

using namespace std::chrono_literals;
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

// Each chunk waits for the channel to report room: a send blocked behind a full queue moves on only
// when the buffered amount falls to the threshold, and it does not ask the channel meanwhile.
TEST(SendChunked, EveryChunkWaitsForTheChannelToReportRoom) {
  FakeDataChannel dc;
  dc.SetBufferedAmount(100000);
  dc.SetBufferedAmountAfterSend(100000);  // every chunk fills the queue again
  auto sent = std::async(std::launch::async,
                         [&] { return SendChunkedOverDC(&dc, "JP1", Payload(3 * 16373)); });
  for (size_t chunks = 1; chunks <= 3; ++chunks) {
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(dc.SentCount(), chunks - 1) << "a chunk went out behind a full queue";
    size_t queries = dc.BufferedAmountQueries();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(dc.BufferedAmountQueries(), queries) << "the waiting sender polls";
    dc.SetBufferedAmount(kSendBufferThreshold + 1);  // a fall, not yet enough
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(dc.SentCount(), chunks - 1);
    dc.SetBufferedAmount(kSendBufferThreshold);
    ASSERT_TRUE(dc.WaitForSent(chunks, 30s));
  }
  ASSERT_EQ(sent.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(sent.get());
}

// A paced sender hands the whole payload over at once, even to a channel that holds a lot.
TEST(SendChunked, AtOnceNeverWaitsForRoom) {
  FakeDataChannel dc;
  dc.SetBufferedAmount(1 << 20);
  auto payload = Payload(3 * 16373 + 5);
  auto sent =
      std::async(std::launch::async, [&] { return SendChunkedAtOnce(&dc, "JP1", payload); });
  ASSERT_EQ(sent.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(sent.get());
  ASSERT_EQ(dc.SentCount(), 4u);
  FakeDataChannel waiting;
  ASSERT_TRUE(SendChunkedOverDC(&waiting, "JP1", payload));
  EXPECT_TRUE(dc.Sent() == waiting.Sent()) << "the same chunks as the waiting send";

  EXPECT_FALSE(SendChunkedAtOnce(nullptr, "JP1", "x"));
  EXPECT_FALSE(SendChunkedAtOnce(&dc, "JP", "x"));
  FakeDataChannel refusing;
  refusing.RefuseSendsAfter(2);
  EXPECT_FALSE(SendChunkedAtOnce(&refusing, "TL1", payload));
  EXPECT_EQ(refusing.SentCount(), 2u);
}

// The watch that tells a paced sender its payload has drained: at once when there is nothing to
// wait for, otherwise once, at the first report that satisfies it.
TEST(WatchBufferedAmount, AnswersOnceEitherAtOnceOrOnTheReport) {
  FakeDataChannel dc;
  int fired = 0;
  dc.SetBufferedAmount(1000);
  EXPECT_FALSE(dc.WatchBufferedAmountAtMost(1000, [&] { ++fired; })) << "already low";
  EXPECT_TRUE(dc.WatchBufferedAmountAtMost(999, [&] { ++fired; }));
  EXPECT_EQ(fired, 0);
  dc.SetBufferedAmount(1500);  // a report above the threshold
  EXPECT_EQ(fired, 0);
  dc.SetBufferedAmount(999);
  EXPECT_EQ(fired, 1);
  dc.SetBufferedAmount(0);  // later reports find no watch
  EXPECT_EQ(fired, 1);

  // Two watches with different thresholds: each fires when its own is reached.
  dc.SetBufferedAmount(50000);
  int low = 0, high = 0;
  ASSERT_TRUE(dc.WatchBufferedAmountAtMost(0, [&] { ++low; }));
  ASSERT_TRUE(dc.WatchBufferedAmountAtMost(40960, [&] { ++high; }));
  dc.SetBufferedAmount(30000);
  EXPECT_EQ(std::make_pair(low, high), std::make_pair(0, 1));
  dc.SetBufferedAmount(0);
  EXPECT_EQ(std::make_pair(low, high), std::make_pair(1, 1));

  // A channel that closes drains no more: the watch fires on the change, and a closed channel
  // answers at once.
  dc.SetBufferedAmount(50000);
  int closed = 0;
  ASSERT_TRUE(dc.WatchBufferedAmountAtMost(0, [&] { ++closed; }));
  dc.SetState(ReadyState::Closing);
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(dc.WatchBufferedAmountAtMost(0, [&] { ++closed; }));
  EXPECT_EQ(closed, 1);
}

// A report racing the registration: whichever side takes the watch, it is answered exactly once.
TEST(WatchBufferedAmount, ARaceWithTheReportAnswersExactlyOnce) {
  for (int round = 0; round < 200; ++round) {
    FakeDataChannel dc;
    dc.SetBufferedAmount(100000);
    std::atomic<int> fired{0};
    std::thread drain([&] { dc.SetBufferedAmount(0); });
    bool kept = dc.WatchBufferedAmountAtMost(0, [&] { ++fired; });
    drain.join();
    EXPECT_EQ(fired.load() + (kept ? 0 : 1), 1) << "round " << round;
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(WaitSendBuffer, GivesUpAfterTheLimitWithALogLine) {
  base::LogCapture log;
  FakeDataChannel dc;
  dc.SetBufferedAmount(99999);
  detail::waitSendBufferFor(&dc, kSendBufferThreshold, std::chrono::milliseconds(30));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0],
            "dcjpeg: SCTP send buffer still high after 30ms (BufferedAmount=99999) — продолжаем, "
            "возможна потеря плавности; см. узкий канал / снизьте качество экрана");
}

TEST(WaitSendBuffer, AChannelThatClosesEndsTheWait) {
  base::LogCapture log;
  FakeDataChannel closed(ReadyState::Closed);
  closed.SetBufferedAmount(99999);
  waitSendBuffer(&closed, kSendBufferThreshold);  // would take 45 s if it waited for the buffer
  waitSendBuffer(nullptr, 0);                     // nothing to wait for

  // A channel that closes while a sender waits for room wakes it at once.
  FakeDataChannel dc;
  dc.SetBufferedAmount(99999);
  auto waited = std::async(std::launch::async, [&] { waitSendBuffer(&dc, kSendBufferThreshold); });
  EXPECT_EQ(waited.wait_for(100ms), std::future_status::timeout);
  dc.SetState(ReadyState::Closing);
  EXPECT_EQ(waited.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
}  // namespace p2p
