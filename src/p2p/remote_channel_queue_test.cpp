#include "p2p/remote_channel_queue.h"

#include <gtest/gtest.h>

#include <thread>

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
  auto first = q.Pop({}, 10s);
  EXPECT_EQ(first.end, RemoteChannelQueue::PopEnd::Got);
  EXPECT_EQ(first.channel, a);
  EXPECT_TRUE(q.TryPush(std::make_shared<FakeDataChannel>()));  // room again after a take
  EXPECT_EQ(q.Size(), 2u);
}

TEST(RemoteChannelQueue, PopEndsOnStopOrTimeout) {
  RemoteChannelQueue q;
  EXPECT_EQ(q.Pop({}, 20ms).end, RemoteChannelQueue::PopEnd::TimedOut);

  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
  });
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
    q.TryPush(dc);
  });
  auto popped = q.Pop({}, 600s);
  pusher.join();
  EXPECT_EQ(popped.end, RemoteChannelQueue::PopEnd::Got);
  EXPECT_EQ(popped.channel, dc);
}

}  // namespace
}  // namespace p2p
