#include "host/pacing_ladder.h"

#include <gtest/gtest.h>

#include <string>

namespace host {
namespace {

std::string Steps(const PacingLadder& l) {
  std::string s;
  for (size_t i = 0; i < l.size(); ++i) {
    s += (i ? " " : "") + std::to_string(l[i].quality) + "@" + std::to_string(l[i].width);
  }
  return s;
}

TEST(PacingLadder, QualityFirstThenWidthFromTheConfiguredCeiling) {
  struct Case {
    int quality, max_width, screen_width;
    bool scale_width;
    std::string steps;
  } cases[] = {
      {85, 1920, 0, true,
       "85@1920 80@1920 75@1920 70@1920 65@1920 60@1920 55@1920 50@1920 45@1920 40@1920 "
       "40@1536 40@1280"},
      // Tiles keep their width: only the quality adapts.
      {90, 1920, 1920, false,
       "90@1920 85@1920 80@1920 75@1920 70@1920 65@1920 60@1920 55@1920 50@1920 45@1920 40@1920"},
      {82, 1920, 0, false,
       "82@1920 80@1920 75@1920 70@1920 65@1920 60@1920 55@1920 50@1920 "
       "45@1920 40@1920"},
      // Configured below the floor: that quality stays; the width may still give way.
      {30, 1920, 0, true, "30@1920 30@1536 30@1280"},
      {43, 1280, 0, true, "43@1280 40@1280"},
      // A screen narrower than MaxWidth: step 0 keeps the configured value (capture does not
      // scale up), the next width is below the screen's.
      {40, 1920, 1366, true, "40@1920 40@1280"},
      {40, 3840, 0, true, "40@3840 40@3072 40@2448 40@1952 40@1552 40@1280"},
      {40, 1000, 0, true, "40@1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    EXPECT_EQ(Steps(PacingLadder(c.quality, c.max_width, c.screen_width, c.scale_width)), c.steps);
  }
}

TEST(PacingLadder, ExpectedSizesFallStepByStep) {
  PacingLadder l(85, 1920, 0, true);
  EXPECT_DOUBLE_EQ(l.RelativeSize(0), 1.0);
  for (size_t i = 1; i < l.size(); ++i) EXPECT_LT(l.RelativeSize(i), l.RelativeSize(i - 1)) << i;
  // Quality 40 at 1280 × 720: a bit more than a fifth of quality 85 at 1920 × 1080.
  EXPECT_NEAR(l.RelativeSize(l.size() - 1), 0.56 * (1280.0 / 1920) * (1280.0 / 1920), 1e-9);
  // A narrower screen is not scaled at step 0, so the 1280 step saves less.
  PacingLadder narrow(40, 1920, 1366, true);
  EXPECT_NEAR(narrow.RelativeSize(1), (1280.0 / 1366) * (1280.0 / 1366), 1e-9);
}

TEST(PacingLadder, SizeFactorInterpolatesAndClamps) {
  EXPECT_DOUBLE_EQ(JPEGSizeFactor(85), 1.0);
  EXPECT_DOUBLE_EQ(JPEGSizeFactor(40), 0.56);
  EXPECT_NEAR(JPEGSizeFactor(87), 1.0 + 0.4 * 0.17, 1e-9);
  EXPECT_DOUBLE_EQ(JPEGSizeFactor(5), 0.49);
  EXPECT_DOUBLE_EQ(JPEGSizeFactor(100), 2.5);
  EXPECT_DOUBLE_EQ(JPEGSizeFactor(120), 2.5);
}

}  // namespace
}  // namespace host
