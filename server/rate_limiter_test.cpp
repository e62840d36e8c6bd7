#include "rate_limiter.h"

#include <gtest/gtest.h>

namespace signal_server {
namespace {

using namespace std::chrono_literals;

TEST(RateLimiter, BurstThenSteadyRate) {
  RateLimiter::Clock::time_point t0{};
  RateLimiter limiter(10, t0);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(limiter.Allow(t0)) << i;
  EXPECT_FALSE(limiter.Allow(t0));
  EXPECT_FALSE(limiter.Allow(t0 + 50ms));
  EXPECT_TRUE(limiter.Allow(t0 + 100ms));
  EXPECT_FALSE(limiter.Allow(t0 + 100ms));
  // A long pause refills no more than one second's worth.
  int passed = 0;
  while (limiter.Allow(t0 + 1h)) ++passed;
  EXPECT_EQ(passed, 10);
}

}  // namespace
}  // namespace signal_server
