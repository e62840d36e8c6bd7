/*
 * Checks the pairing rule of MouseDown by calling it with made-up times, without drawing anything.
 */
#include "ui/double_click.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

using namespace std::chrono_literals;
using Clock = doubleClickWidget::Clock;

struct Fixture {
  int runs = 0;
  // No child is given, so only the action's run count is observed.
  std::unique_ptr<doubleClickWidget> w = NewDoubleClickLayer(nullptr, [this] { ++runs; });
  Clock::time_point t0 = Clock::now();
};

TEST(DoubleClick, TwoPrimaryPressesWithinTheDelayRunTheAction) {
  struct Case {
    Clock::duration gap;
    int runs;
  } cases[] = {{1ms, 1}, {kDoubleClickDelay, 1}, {451ms, 0}, {2s, 0}};
  EXPECT_EQ(kDoubleClickDelay, 450ms);
  for (const Case& c : cases) {
    Fixture f;
    f.w->MouseDown(0, f.t0);
    f.w->MouseDown(0, f.t0 + c.gap);
    EXPECT_EQ(f.runs, c.runs) << c.gap.count();
  }
}

TEST(DoubleClick, ALatePressStartsANewPair) {
  Fixture f;
  f.w->MouseDown(0, f.t0);
  f.w->MouseDown(0, f.t0 + 451ms);
  // The 451 ms press is too late to pair with the first, so it starts a new pair, which this press
  // 249 ms later completes.
  f.w->MouseDown(0, f.t0 + 700ms);
  EXPECT_EQ(f.runs, 1);
}

TEST(DoubleClick, AThirdQuickPressStartsANewPair) {
  Fixture f;
  f.w->MouseDown(0, f.t0);
  f.w->MouseDown(0, f.t0 + 100ms);
  f.w->MouseDown(0, f.t0 + 200ms);
  EXPECT_EQ(f.runs, 1);
  f.w->MouseDown(0, f.t0 + 300ms);
  EXPECT_EQ(f.runs, 2);
}

TEST(DoubleClick, OtherButtonsNeitherCountNorDisturbThePair) {
  Fixture f;
  f.w->MouseDown(0, f.t0);
  f.w->MouseDown(1, f.t0 + 100ms);
  f.w->MouseDown(2, f.t0 + 150ms);
  f.w->MouseUp(0);
  f.w->MouseDown(0, f.t0 + 200ms);
  EXPECT_EQ(f.runs, 1);
  f.w->MouseDown(1, f.t0 + 300ms);
  f.w->MouseDown(1, f.t0 + 310ms);
  EXPECT_EQ(f.runs, 1);
}

}  // namespace
}  // namespace ui
