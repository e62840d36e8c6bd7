// Event handling over a fake display and a recording injector.
#include "remoteinput/handle_event.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/log.h"
#include "screen/fake_capturer.h"
#include "screen/recording_injector.h"

namespace remoteinput {
namespace {

using Calls = std::vector<std::string>;
using inputproto::Event;

struct HandleEventTest : ::testing::Test {
  std::shared_ptr<testsupport::FakeCapturer> display =
      std::make_shared<testsupport::FakeCapturer>(1920, 1080);
  std::shared_ptr<testsupport::RecordingInjector> injector =
      std::make_shared<testsupport::RecordingInjector>();

  Calls Run(const Event& ev) {
    injector->Clear();
    HandleEvent({*injector, *display}, ev);
    return injector->Calls();
  }
};

TEST_F(HandleEventTest, MoveAddressesDisplayZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    screen::Rect bounds;
    double x, y;
    std::string want;
  } cases[] = {
      {{0, 0, 1920, 1080}, 0.5, 0.5, "move 960 540"},
      {{0, 0, 1920, 1080}, 0, 0, "move 0 0"},
      {{0, 0, 1920, 1080}, 1, 1, "move 1920 1080"},  // the first pixel beyond the edge
      {{0, 0, 1920, 1080}, -3, 7, "move 0 1080"},
      {{0, 0, 1920, 1080}, nan, nan, "move 0 0"},
      {{0, 0, 1920, 1080}, 0.99999, 0.3333, "move 1919 359"},
      {{-1920, 0, 0, 1080}, 0, 0.5, "move -1920 540"},
      {{-1920, 0, 0, 1080}, 1, 0, "move 0 0"},
      // -1919.808 and -359.6: truncated toward zero, not rounded down.
      {{-1920, -1080, 0, 0}, 0.0001, 0.667, "move -1919 -359"},
      {{100, 50, 1380, 770}, 0.25, 0.5, "move 420 410"},
  };
  for (const Case& c : cases) {
    display->SetDisplays({c.bounds, screen::Rect{5000, 0, 6000, 1000}});
    EXPECT_EQ(Run({.T = "mm", .X = c.x, .Y = c.y}), Calls{c.want}) << c.x << "," << c.y;
  }
}

TEST_F(HandleEventTest, ButtonsWheelAndKeys) {
  struct Case {
    Event ev;
    Calls want;
  } cases[] = {
      {{.T = "md", .X = 0.5, .Y = 0.5, .B = 0}, {"move 960 540", "mouse 0x0002 0"}},
      {{.T = "md", .X = 0.25, .B = 1}, {"move 480 0", "mouse 0x0008 0"}},
      {{.T = "md", .B = 2}, {"move 0 0", "mouse 0x0020 0"}},
      {{.T = "md", .B = 7}, {"move 0 0"}},
      {{.T = "md", .B = -1}, {"move 0 0"}},
      {{.T = "mu", .B = 0}, {"move 0 0", "mouse 0x0004 0"}},
      {{.T = "mu", .B = 1}, {"move 0 0", "mouse 0x0010 0"}},
      {{.T = "mu", .B = 2}, {"move 0 0", "mouse 0x0040 0"}},
      {{.T = "wh", .Y = 1, .Dy = 120}, {"move 0 1080", "mouse 0x0800 120"}},
      {{.T = "wh", .Dy = 100000}, {"move 0 0", "mouse 0x0800 32767"}},
      {{.T = "wh", .Dy = -100000, .Dx = -50},
       {"move 0 0", "mouse 0x0800 -32767", "mouse 0x1000 -50"}},
      {{.T = "wh", .Dx = 240}, {"move 0 0", "mouse 0x1000 240"}},
      {{.T = "wh"}, {"move 0 0"}},
      {{.T = "kr", .R = 0x044F}, {"char U+044F"}},
      {{.T = "kr", .R = 0x1F600}, {"char U+1F600"}},
      {{.T = "kr", .R = 0}, {}},
      {{.T = "kr", .R = -65}, {}},
      {{.T = "kr", .R = 0xD83D}, {}},
      {{.T = "kr", .R = 0x110000}, {}},
      {{.T = "kk", .KeyName = "Return"}, {"key 0x0D"}},
      {{.T = "kk", .KeyName = "Enter"}, {"key 0x0D"}},
      {{.T = "kk", .KeyName = "F5"}, {}},
      {{.T = "kk", .KeyName = "A"}, {}},
      {{.T = "kk", .X = 0.5, .KeyName = "Left"}, {"key 0x25"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.ev), c.want) << *inputproto::Encode(c.ev);
  }
}

// The one test of unknown types: their lines share one budget for the whole process.
TEST_F(HandleEventTest, UnknownTypeIsLoggedEscapedAndIgnored) {
  base::LogCapture log;
  EXPECT_EQ(Run({.T = "xx", .X = 0.5, .B = 1, .R = 65, .KeyName = "Return"}), Calls{});
  EXPECT_EQ(log.Lines(), Calls{"remoteinput: неизвестный тип \"xx\""});
  log.Clear();
  EXPECT_EQ(Run({.T = "MM"}), Calls{});  // types are case-sensitive
  EXPECT_EQ(log.Lines(), Calls{"remoteinput: неизвестный тип \"MM\""});
  // A type that tries to start a line of its own stays inside the quote.
  log.Clear();
  EXPECT_EQ(Run({.T = "x\n2026/12/15 12:00:00.000000 forged"}), Calls{});
  EXPECT_EQ(log.Lines(),
            Calls{"remoteinput: неизвестный тип \"x\\n2026/12/15 12:00:00.000000 forged\""});
  // A viewer that sends nothing but unknown types gets five lines a minute and one summary.
  log.Clear();
  for (int i = 0; i < 100; ++i) Run({.T = "zz"});
  EXPECT_EQ(log.Count("remoteinput: неизвестный тип \"zz\""), 2u) << "5 minus the 3 above";
  EXPECT_EQ(log.Lines().back(), "\"remoteinput\": …подавлено: больше 5 строк за 1m0s");
  EXPECT_EQ(log.Lines().size(), 3u);
}

TEST_F(HandleEventTest, BareButtonPressFromTheWire) {
  display->SetDisplays({screen::Rect{-1280, 200, 0, 1224}});
  auto ev = inputproto::Decode(R"({"t":"md"})");
  ASSERT_TRUE(ev);
  EXPECT_EQ(Run(*ev), (Calls{"move -1280 200", "mouse 0x0002 0"}));
}

TEST_F(HandleEventTest, WithoutADisplayButtonsStillWork) {
  display->SetDisplays({});
  EXPECT_EQ(Run({.T = "mm", .X = 0.5}), Calls{});
  EXPECT_EQ(Run({.T = "md", .X = 0.5, .B = 1}), Calls{"mouse 0x0008 0"});
}

TEST(MapKeyNameToVK, TheSeventeenNames) {
  struct Case {
    std::string_view name;
    std::optional<uint16_t> vk;
  } cases[] = {
      {"BackSpace", 0x08}, {"Tab", 0x09},
      {"Enter", 0x0D},     {"Return", 0x0D},
      {"Escape", 0x1B},    {"Space", 0x20},
      {"Prior", 0x21},     {"PageUp", 0x21},
      {"Next", 0x22},      {"PageDown", 0x22},
      {"End", 0x23},       {"Home", 0x24},
      {"Left", 0x25},      {"Up", 0x26},
      {"Right", 0x27},     {"Down", 0x28},
      {"Delete", 0x2E},    {"return", {}},
      {"RETURN", {}},      {"F5", {}},
      {"A", {}},           {"Insert", {}},
      {"Shift_L", {}},     {"", {}},
      {"Return ", {}},     {std::string_view("BackSpace\0", 10), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(mapKeyNameToVK(c.name), c.vk) << c.name;
}

TEST(Clamp01, Range) {
  EXPECT_EQ(clamp01(0.25), 0.25);
  EXPECT_EQ(clamp01(-0.1), 0);
  EXPECT_EQ(clamp01(1.5), 1);
  EXPECT_EQ(clamp01(std::nan("")), 0);
  EXPECT_EQ(clamp01(INFINITY), 1);
  EXPECT_EQ(clamp01(-INFINITY), 0);
}

}  // namespace
}  // namespace remoteinput
