#include "host/link_estimate.h"

#include <gtest/gtest.h>

namespace host {
namespace {

using namespace std::chrono_literals;

TEST(LinkEstimate, OptimisticUntilTheFirstSampleWhichReplacesTheGuess) {
  LinkEstimate e(5e6);
  EXPECT_FALSE(e.Measured());
  EXPECT_DOUBLE_EQ(e.BytesPerSecond(), 5e6);
  EXPECT_EQ(e.TimeFor(1e6), 200ms);
  ASSERT_TRUE(e.AddSample(250'000, 250ms));
  EXPECT_TRUE(e.Measured());
  EXPECT_DOUBLE_EQ(e.BytesPerSecond(), 1e6);
  EXPECT_EQ(e.TimeFor(120'000), 120ms);
}

TEST(LinkEstimate, SamplesTooSmallOrUntimedTeachNothing) {
  LinkEstimate e;
  EXPECT_FALSE(e.AddSample(LinkEstimate::kMinSampleBytes - 1, 100ms));
  EXPECT_FALSE(e.AddSample(-5, 100ms));
  EXPECT_FALSE(e.AddSample(100'000, 0ms));
  EXPECT_FALSE(e.Measured());
  EXPECT_TRUE(e.AddSample(LinkEstimate::kMinSampleBytes, 1ms));
  EXPECT_TRUE(e.Measured());
}

TEST(LinkEstimate, LargePicturesWeighMoreAndRecentBytesDominate) {
  LinkEstimate e;
  ASSERT_TRUE(e.AddSample(1'000'000, 1s));
  // Small pictures that seemed slow (a fixed delay in each) barely move an estimate built on a
  // large one.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(e.AddSample(40'000, 60ms));
  EXPECT_NEAR(e.BytesPerSecond(), 1e6, 0.1e6);
  // A link that becomes four times slower is believed within a megabyte or so.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(e.AddSample(250'000, 1s));
  EXPECT_NEAR(e.BytesPerSecond(), 250'000, 50'000);
}

}  // namespace
}  // namespace host
