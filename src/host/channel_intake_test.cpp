/*
 * Tests ChannelIntake with fake channels and captured log lines. In the first test one channel is
 * taken, two are kept, and the surplus is dropped, logged once and left open. In the second, after
 * the host gives up, no channel is taken at all.
 */
#include "host/channel_intake.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "fake_data_channel.h"

namespace host {
namespace {

using testsupport::FakeDataChannel;

TEST(ChannelIntake, TheFirstIsTakenTwoMoreWaitAndTheNextIsLoggedAndDropped) {
  base::LogCapture log;
  ChannelIntake intake;
  auto first = std::make_shared<FakeDataChannel>();
  EXPECT_EQ(intake.Offer(first), first);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(intake.Offer(std::make_shared<FakeDataChannel>()), nullptr);
  EXPECT_EQ(intake.Waiting(), 2u);
  EXPECT_TRUE(log.Lines().empty());
  auto surplus = std::make_shared<FakeDataChannel>();
  EXPECT_EQ(intake.Offer(surplus), nullptr);
  EXPECT_EQ(intake.Waiting(), 2u);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"OnDataChannel: лишний канал, игнор"});
  // The dropped channel stays open because Offer only releases it.
  EXPECT_EQ(surplus->State(), p2p::ReadyState::Open) << "a dropped channel is not closed";
  EXPECT_FALSE(intake.StopWaiting()) << "a channel was taken";
}

TEST(ChannelIntake, AfterGivingUpNoChannelIsTaken) {
  base::LogCapture log;
  ChannelIntake intake;
  EXPECT_TRUE(intake.StopWaiting());
  // A second StopWaiting reports false because taking_ is already cleared.
  EXPECT_FALSE(intake.StopWaiting());
  // With nothing taken, the first two wait and only the third is dropped and logged.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(intake.Offer(std::make_shared<FakeDataChannel>()), nullptr);
  EXPECT_EQ(intake.Waiting(), 2u);
  EXPECT_EQ(log.Count("OnDataChannel: лишний канал, игнор"), 1u);
}

}  // namespace
}  // namespace host
