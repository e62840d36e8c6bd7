/*
 * Tests the queue's capacity and order, the dropping and rate-limited logging of surplus channels,
 * and how Pop ends on a channel, a stop request or a timeout. It uses fake channels and threads
 * that push or stop after 20 ms.
 */
#include "p2p/remote_channel_queue.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/log.h"
#include "fake_data_channel.h"

namespace p2p {
namespace {

using testsupport::FakeDataChannel;
using namespace std::chrono_literals;

TEST(RemoteChannelQueue, RoomForTwoTakenInOrder) {
  RemoteChannelQueue q;
  auto a = std::make_shared<FakeDataChannel>(), b = std::make_shared<FakeDataChannel>();
  EXPECT_TRUE(q.TryPush(a));
  EXPECT_TRUE(q.TryPush(b));
  EXPECT_FALSE(q.TryPush(std::make_shared<FakeDataChannel>()));
  // An empty stop token never stops, so only a queued channel or the timeout can end this wait.
  auto first = q.Pop({}, 10s);
  EXPECT_EQ(first.end, RemoteChannelQueue::PopEnd::Got);
  EXPECT_EQ(first.channel, a);
  // Capacity counts the channels still queued, not every channel ever pushed.
  EXPECT_TRUE(q.TryPush(std::make_shared<FakeDataChannel>()));  // room again after a take
  EXPECT_EQ(q.Size(), 2u);
}

TEST(RemoteChannelQueue, SurplusChannelsAreLoggedAndDropped) {
  base::LogCapture log;
  RemoteChannelQueue nobody_reads;  // no screen sender: the third channel is one too many
  for (int i = 0; i < 3; ++i) OfferRemoteChannel(nobody_reads, std::make_shared<FakeDataChannel>());
  EXPECT_EQ(nobody_reads.Size(), 2u);
  // Only the third offer is refused, giving exactly one log line.
  EXPECT_EQ(log.Count("OnDataChannel: лишний канал, игнор"), 1u);

  log.Clear();
  RemoteChannelQueue sender_took_one;
  auto first = std::make_shared<FakeDataChannel>();
  OfferRemoteChannel(sender_took_one, first);
  EXPECT_EQ(sender_took_one.Pop({}, 10s).channel, first);
  for (int i = 0; i < 3; ++i) {
    OfferRemoteChannel(sender_took_one, std::make_shared<FakeDataChannel>());
  }
  EXPECT_EQ(sender_took_one.Size(), 2u);  // the second and third wait, never used
  // A single line, because only the loop's last offer found the queue full.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"OnDataChannel: лишний канал, игнор"});
  // A dropped channel is not closed.
  auto kept_open = std::make_shared<FakeDataChannel>();
  // The queue is still full, so this offer is refused and the channel is left untouched.
  OfferRemoteChannel(sender_took_one, kept_open);
  EXPECT_EQ(kept_open->State(), ReadyState::Open);
}

TEST(RemoteChannelQueue, APeerOpeningChannelAfterChannelGetsAFewLines) {
  base::LogCapture log;
  RemoteChannelQueue q;
  for (int i = 0; i < 100; ++i) OfferRemoteChannel(q, std::make_shared<FakeDataChannel>());
  EXPECT_EQ(q.Size(), 2u);
  // 98 offers are refused; the limiter lets 3 lines through within the minute and reports the rest
  // as one suppression line.
  EXPECT_EQ(log.Count("OnDataChannel: лишний канал, игнор"), 3u);
  EXPECT_EQ(log.Count("…подавлено"), 1u);
}

TEST(RemoteChannelQueue, PopEndsOnStopOrTimeout) {
  RemoteChannelQueue q;
  EXPECT_EQ(q.Pop({}, 20ms).end, RemoteChannelQueue::PopEnd::TimedOut);

  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
  });
  // The 600 s timeout ensures that only the stop request can end the wait this soon.
  auto popped = q.Pop(stop.get_token(), 600s);
  stopper.join();
  EXPECT_EQ(popped.end, RemoteChannelQueue::PopEnd::Stopped);
  EXPECT_FALSE(popped.channel);
}

TEST(RemoteChannelQueue, PopWakesForAChannelPushedFromAnotherThread) {
  RemoteChannelQueue q;
  auto dc = std::make_shared<FakeDataChannel>();
  std::thread pusher([&] {
    std::this_thread::sleep_for(20ms);
    // Pop must wake on this push's notification rather than on its 600 s timeout.
    q.TryPush(dc);
  });
  auto popped = q.Pop({}, 600s);
  pusher.join();
  EXPECT_EQ(popped.end, RemoteChannelQueue::PopEnd::Got);
  EXPECT_EQ(popped.channel, dc);
}

}  // namespace
}  // namespace p2p
