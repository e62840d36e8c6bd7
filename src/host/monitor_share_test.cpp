// The host's half of the monitor choice over a fake screen: the list a viewer gets, its choice
// (good and bad indexes), the rectangle display 0 then stands for, and changes of the layout.
#include "host/monitor_share.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "screen/fake_capturer.h"

namespace host {
namespace {

using screen::Rect;

const Rect kLeft{0, 0, 1600, 1200}, kRight{1600, 0, 3200, 1200}, kBelow{0, 1200, 1280, 1920};

class MonitorShareTest : public ::testing::Test {
 protected:
  void SetUp() override { capturer_->SetDisplays({kLeft, kRight, kBelow}); }

  base::LogCapture log_;
  std::shared_ptr<testsupport::FakeCapturer> capturer_ =
      std::make_shared<testsupport::FakeCapturer>(1600, 1200);
  screen::ChosenDisplay display_{capturer_};
  MonitorShare share_{display_};
};

TEST_F(MonitorShareTest, AChoiceMovesDisplayZeroOnlyForAMonitorThatExists) {
  struct Case {
    int index;
    bool restarts;  // Choose's answer
    Rect display0;  // what display 0 stands for afterwards
  };
  // One viewer's choices in turn: each row starts where the one before left off.
  const Case cases[] = {
      {0, false, kLeft},    // what it shows already
      {1, true, kRight},    //
      {1, false, kRight},   // again: nothing to restart
      {3, false, kRight},   // no such monitor: ignored
      {-1, false, kRight},  //
      {1000000, false, kRight}, {2, true, kBelow}, {0, true, kLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("index " + std::to_string(c.index));
    log_.Clear();
    EXPECT_EQ(share_.Choose(c.index), c.restarts);
    EXPECT_EQ(display_.DisplayBounds(0).value_or(Rect{}), c.display0);
    const bool bad = c.index < 0 || c.index > 2;
    EXPECT_EQ(log_.Count("такого нет, пропущено"), bad ? 1u : 0u);
  }
  // Other indexes and the list stay the platform's.
  EXPECT_EQ(display_.DisplayBounds(1).value_or(Rect{}), kRight);
  EXPECT_EQ(display_.NumActiveDisplays(), 3);
}

TEST_F(MonitorShareTest, CaptureAndInputFollowTheChoice) {
  ASSERT_TRUE(share_.Choose(1));
  auto bounds = screen::PrimaryDisplayBounds(display_);
  ASSERT_TRUE(bounds);
  ASSERT_TRUE(display_.CaptureRect(*bounds));
  ASSERT_EQ(capturer_->captured_areas().size(), 1u);
  EXPECT_EQ(capturer_->captured_areas()[0], kRight);
}

TEST_F(MonitorShareTest, TheListIsSentFirstAndAgainOnlyWhenTheLayoutChanges) {
  auto first = share_.Poll();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->list,
            (std::vector<p2p::ext::MonitorInfo>{
                {0, "", 1600, 1200, true}, {1, "", 1600, 1200, false}, {2, "", 1280, 720, false}}));
  EXPECT_FALSE(first->fell_back);
  EXPECT_FALSE(share_.Poll()) << "nothing changed";

  // A monitor unplugged while the viewer watches another: the choice stays.
  ASSERT_TRUE(share_.Choose(1));
  capturer_->SetDisplays({kLeft, kRight});
  auto second = share_.Poll();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->list.size(), 2u);
  EXPECT_FALSE(second->fell_back);
  EXPECT_EQ(display_.Chosen(), 1);

  // The one it watches unplugged: display 0 is the primary one again, at once and for good.
  capturer_->SetDisplays({kLeft});
  EXPECT_EQ(display_.DisplayBounds(0).value_or(Rect{}), kLeft) << "before the next look";
  log_.Clear();
  auto third = share_.Poll();
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->fell_back);
  EXPECT_EQ(display_.Chosen(), 0);
  EXPECT_EQ(log_.Count("выбранного монитора больше нет"), 1u);
  // Plugged in again: listed, but the choice does not come back by itself.
  capturer_->SetDisplays({kLeft, kRight});
  auto fourth = share_.Poll();
  ASSERT_TRUE(fourth);
  EXPECT_FALSE(fourth->fell_back);
  EXPECT_EQ(display_.DisplayBounds(0).value_or(Rect{}), kLeft);

  // No display at all: nothing to tell.
  capturer_->SetDisplays({});
  EXPECT_FALSE(share_.Poll());
}

TEST(MonitorShareList, NamesAreKeptWhenTheyAreUTF8AndCutToWhatIsShown) {
  const std::string long_name(2000, 'x');
  std::vector<screen::Monitor> monitors = {
      {"DP-1", {0, 0, 1920, 1080}, true},
      {"HDMI\xff", {1920, 0, 3200, 1024}, false},
      {"Монитор слева", {-1280, 0, 0, 1024}, false},
      {long_name, {0, 1080, 800, 1680}, false},
  };
  auto list = MonitorShare::ListOf(monitors);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], (p2p::ext::MonitorInfo{0, "DP-1", 1920, 1080, true}));
  EXPECT_EQ(list[1], (p2p::ext::MonitorInfo{1, "", 1280, 1024, false}));
  EXPECT_EQ(list[2].name, "Монитор слева");
  EXPECT_EQ(list[2].w, 1280);
  EXPECT_EQ(list[3].name.size(), p2p::ext::kMaxShownText);

  std::vector<screen::Monitor> many(p2p::ext::kMaxMonitors + 5, {"m", {0, 0, 10, 10}, false});
  list = MonitorShare::ListOf(many);
  ASSERT_EQ(list.size(), p2p::ext::kMaxMonitors);
  EXPECT_EQ(list.back().index, int(p2p::ext::kMaxMonitors) - 1);
  // What the host sends, the viewer reads back unchanged.
  auto body = p2p::ext::EncodeMonitorList(list);
  body["ext"] = "monitors";
  auto decoded =
      p2p::ext::DecodeMonitorList(base::json::Unmarshal(base::json::Marshal(body)).value());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, list);
}

}  // namespace
}  // namespace host
