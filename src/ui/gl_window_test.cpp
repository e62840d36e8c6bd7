/*
 * Checks the two pure parts of the window code without opening a window: the centring arithmetic
 * and the order of OpenGL profiles.
 */
#include "ui/gl_window.h"

#include <gtest/gtest.h>

#include <string>

namespace ui {
namespace {

TEST(CenteredPosition, CentresInTheWorkAreaAndKeepsTheCornerReachable) {
  struct Case {
    int ax, ay, aw, ah, w, h;
    WindowPos want;
  };
  // The second-monitor case gives x = 1920 + (1280−980)/2 = 2070 and y = 24 + (1000−660)/2 = 194;
  // the 1000×600 area centres x at 10 and clamps y to 0.
  const Case cases[] = {
      {0, 0, 1920, 1080, 980, 660, {470, 210}},
      {0, 0, 1920, 1050, 980, 660, {470, 195}},       // a panel takes 30 pixels
      {1920, 24, 1280, 1000, 980, 660, {2070, 194}},  // second monitor, top bar
      {0, 0, 800, 600, 980, 660, {0, 0}},             // larger than the area
      {0, 0, 1000, 600, 980, 660, {10, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CenteredPosition(c.ax, c.ay, c.aw, c.ah, c.w, c.h), c.want)
        << c.ax << "," << c.ay << " " << c.aw << "x" << c.ah;
  }
}

TEST(GlProfiles, CoreThenCompatibleThenFixedFunction) {
  auto profiles = GlProfiles();
  ASSERT_EQ(profiles.size(), 3u);
  EXPECT_EQ(profiles[0].major, 3);
  EXPECT_EQ(profiles[0].minor, 3);
  EXPECT_TRUE(profiles[0].core);
  EXPECT_STREQ(profiles[0].glsl_version, "#version 150");
  EXPECT_EQ(profiles[1].major, 3);
  EXPECT_EQ(profiles[1].minor, 0);
  EXPECT_FALSE(profiles[1].core);
  EXPECT_STREQ(profiles[1].glsl_version, "#version 130");
  EXPECT_EQ(profiles[2].major, 2);
  EXPECT_EQ(profiles[2].minor, 1);
  EXPECT_EQ(profiles[2].glsl_version, nullptr);  // the OpenGL 2 renderer
}

}  // namespace
}  // namespace ui
