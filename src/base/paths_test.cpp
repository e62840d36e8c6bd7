#include "base/paths.h"

#include <gtest/gtest.h>

#include "base/files.h"

namespace base {
namespace {

TEST(Paths, OverridesAnswerUntilCleared) {
  auto real_home = HomeDir();
  testing::OverrideHomeDir("/тест/дом");
  testing::OverrideHostName("host-1");
  EXPECT_EQ(HomeDir().value_or(""), "/тест/дом");
  EXPECT_EQ(HostName().value_or(""), "host-1");
  testing::OverrideHomeDir(std::nullopt);
  testing::OverrideHostName(std::nullopt);
  EXPECT_EQ(HomeDir().value_or("?"), real_home.value_or("?"));
}

TEST(Paths, SystemFactsAreThere) {
  auto exe = ExecutablePath();
  ASSERT_TRUE(exe) << exe.error().message();
  EXPECT_TRUE(Exists(*exe)) << *exe;
  EXPECT_TRUE(Exists(TempDir())) << TempDir();
  auto home = HomeDir();
  ASSERT_TRUE(home) << home.error().message();
  EXPECT_TRUE(Exists(*home)) << *home;
  EXPECT_FALSE(HostName().value_or("").empty());
  // The first font folder is the system's (Debian's fonts-dejavu-core, or Windows' Fonts); the
  // others may not exist on a given machine.
  auto fonts = FontDirs();
  ASSERT_FALSE(fonts.empty());
  EXPECT_TRUE(Exists(fonts[0])) << fonts[0];
}

}  // namespace
}  // namespace base
