// The remote screen view and the recent strip in the real window: pictures offered through the
// session's interface appear on the X screen, the pointer, wheel and keys over the picture become
// input events, and the strip shows recent computers with their presence and connects on a
// double click.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "config/config.h"
#include "inputproto/event.h"
#include "peerid/peerid_format.h"
#include "screen/jpeg.h"
#include "storage/recent.h"
#include "ui/preview.h"
#include "ui/recent_monitors.h"
#include "ui/screen_view.h"
#include "window_driver.h"

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

struct RGB {
  int r, g, b;
};
constexpr RGB kRed{220, 40, 40}, kGreen{40, 200, 60}, kBlue{40, 60, 220}, kYellow{230, 210, 40};

// A 1280 × 720 picture in four coloured quarters.
std::string Quarters() {
  screen::RGBAImage img(1280, 720);
  for (int y = 0; y < 720; ++y) {
    for (int x = 0; x < 1280; ++x) {
      RGB c = y < 360 ? (x < 640 ? kRed : kGreen) : (x < 640 ? kBlue : kYellow);
      uint8_t* p = img.PixAt(x, y);
      p[0] = uint8_t(c.r);
      p[1] = uint8_t(c.g);
      p[2] = uint8_t(c.b);
      p[3] = 255;
    }
  }
  return *screen::EncodeJPEG(img, 90);
}

bool Near(const uint8_t* p, RGB c, int tolerance = 30) {
  return std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance &&
         std::abs(p[2] - c.b) <= tolerance;
}

std::string Describe(const uint8_t* p) {
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

ui::ScreenView& View(ui::MainWindowState& s) {
  return *dynamic_cast<ui::ScreenView*>(s.remote_view);
}
ui::RecentMonitors& Strip(ui::MainWindowState& s) {
  return *dynamic_cast<ui::RecentMonitors*>(s.recent);
}

class RemoteViewInTheWindow : public testsupport::WindowDriver {
 protected:
  // Where a picture of pic_w × pic_h is drawn in the view, on the root window.
  ui::ControlRect PictureOnScreen(int pic_w, int pic_h) {
    auto view = OnScreen("remote_view");
    EXPECT_TRUE(view);
    if (!view) return {};
    float scale = std::min(view->w / float(pic_w), view->h / float(pic_h));
    float w = float(pic_w) * scale, h = float(pic_h) * scale;
    return {view->x + (view->w - w) / 2, view->y + (view->h - h) / 2, w, h};
  }
  // The colour at root point (x, y).
  std::string PixelAt(int x, int y, RGB want, bool* near) {
    screen::RGBAImage img = Grab(screen::Rect{x, y, x + 1, y + 1});
    if (img.Empty()) {
      *near = false;
      return "nothing";
    }
    const uint8_t* p = img.PixAt(img.rect().x0, img.rect().y0);
    *near = Near(p, want);
    return Describe(p);
  }
  void ExpectColour(int x, int y, RGB want, const char* what) {
    bool near = false;
    std::string seen = PixelAt(x, y, want, &near);
    EXPECT_TRUE(near) << what << " at " << x << "," << y << ": " << seen;
  }
  void ShowQuarters() {
    session_ui_->OfferRemoteJPEG(Quarters());
    ASSERT_TRUE(WaitFor([&] {
      return OnUi<int>([](ui::MainWindowState& s) { return View(s).rd().Picture().Width(); }) ==
             1280;
    }));
  }
};

TEST_F(RemoteViewInTheWindow, AnOfferedPictureIsShownToFitAndClearingTurnsItGrey) {
  RunWindow([&] {
    ShowQuarters();
    ui::ControlRect pic = PictureOnScreen(1280, 720);
    int wy = int(OnScreen("tab_home")->y);
    // The upper part of the picture is on screen under the strip; the rest scrolls into view.
    int y = int(pic.y) + 12;
    ASSERT_LT(y, wy + 560);
    ExpectColour(int(pic.x + pic.w / 4), y, kRed, "upper left quarter");
    ExpectColour(int(pic.x + pic.w * 3 / 4), y, kGreen, "upper right quarter");
    bool red = true;
    PixelAt(int(pic.x) - 6, y, kRed, &red);
    EXPECT_FALSE(red) << "the bar beside the 16:9 picture is not part of it";
    Screenshot("view_picture");

    session_ui_->ClearRemotePicture();
    ASSERT_TRUE(WaitFor([&] {
      return OnUi<int>([](ui::MainWindowState& s) { return View(s).rd().Picture().Width(); }) ==
             640;
    }));
    ExpectColour(int(pic.x + pic.w / 4), y, RGB{42, 42, 42}, "grey after clearing");
    ExpectColour(int(pic.x + pic.w * 3 / 4), y, RGB{42, 42, 42}, "grey after clearing");

    // Full screen shows the same view, whole.
    ShowQuarters();
    ui::PostAndWait([] { ui::enterFullScreen(*ui::testing::RunningWindowState()); });
    std::this_thread::sleep_for(500ms);
    pic = PictureOnScreen(1280, 720);
    EXPECT_GT(pic.w, 1000);
    ExpectColour(int(pic.x + pic.w / 4), int(pic.y + pic.h / 4), kRed, "full screen, upper left");
    ExpectColour(int(pic.x + pic.w * 3 / 4), int(pic.y + pic.h / 4), kGreen,
                 "full screen, upper right");
    ExpectColour(int(pic.x + pic.w / 4), int(pic.y + pic.h * 3 / 4), kBlue,
                 "full screen, lower left");
    ExpectColour(int(pic.x + pic.w * 3 / 4), int(pic.y + pic.h * 3 / 4), kYellow,
                 "full screen, lower right");
    Screenshot("full_screen");
    Xdotool({"key", "Escape"});  // leaves full screen, not sent anywhere
    EXPECT_TRUE(
        WaitFor([&] { return !OnUi<bool>([](ui::MainWindowState& s) { return s.full_screen; }); }));
  });
}

TEST_F(RemoteViewInTheWindow, PointerWheelAndKeysOverThePictureBecomeInputEvents) {
  std::mutex mu;
  std::vector<inputproto::Event> events;
  auto taken = [&] {
    std::lock_guard lock(mu);
    return events;
  };
  float view_y_before = 0, view_y_after = 0;
  std::string remote_entry;
  RunWindow([&] {
    ShowQuarters();
    session_ui_->SetRemoteInput([&](std::string json) {
      auto ev = inputproto::Decode(json);
      ASSERT_TRUE(ev) << json;
      std::lock_guard lock(mu);
      events.push_back(*ev);
    });
    ui::PostAndWait([] {});
    ui::ControlRect pic = PictureOnScreen(1280, 720);
    view_y_before = OnScreen("remote_view")->y;
    int ax = int(pic.x + pic.w / 4), ay = int(pic.y) + 20;
    MoveTo(ax, ay);
    Xdotool({"click", "1"});
    Xdotool({"click", "3"});
    for (const char* wheel : {"4", "5", "6", "7"}) Xdotool({"click", wheel});
    Xdotool({"key", "--delay", "40", "Tab", "Return", "BackSpace"});
    Xdotool({"type", "--delay", "40", "a"});
    ASSERT_TRUE(WaitFor([&] { return taken().size() >= 13; }));
    view_y_after = OnScreen("remote_view")->y;

    // A click into the number entry takes the keyboard back from the view.
    std::this_thread::sleep_for(100ms);
    Click("remote_number");
    Xdotool({"type", "--delay", "40", "5"});
    std::this_thread::sleep_for(300ms);
    remote_entry = OnUi<std::string>([](ui::MainWindowState& s) { return s.remote_number.text; });
  });

  std::vector<inputproto::Event> got = taken();
  std::vector<inputproto::Event> moves, others;
  for (const auto& ev : got) {
    (ev.T == "mm" ? moves : others).push_back(ev);
  }
  ASSERT_FALSE(moves.empty());
  EXPECT_NEAR(moves.back().X, 0.25, 0.01);
  ASSERT_EQ(others.size(), 12u) << "events other than moves";
  auto is = [&](size_t i, const char* t, int64_t b = 0, int64_t dy = 0, int64_t dx = 0) {
    const auto& ev = others[i];
    EXPECT_EQ(ev.T, t) << i;
    EXPECT_EQ(ev.B, b) << i;
    EXPECT_EQ(ev.Dy, dy) << i;
    EXPECT_EQ(ev.Dx, dx) << i;
    EXPECT_NEAR(ev.X, 0.25, 0.01) << i;
  };
  is(0, "md");
  is(1, "mu");
  is(2, "md", 1);
  is(3, "mu", 1);
  is(4, "wh", 0, 120);      // away from the user: up
  is(5, "wh", 0, -120);     // towards the user: down
  is(6, "wh", 0, 0, -120);  // left
  is(7, "wh", 0, 0, 120);   // right
  EXPECT_EQ(others[8].KeyName, "Tab");
  EXPECT_EQ(others[9].KeyName, "Return");
  EXPECT_EQ(others[10].KeyName, "BackSpace");
  EXPECT_EQ(others[11].T, "kr");
  EXPECT_EQ(others[11].R, 'a');
  EXPECT_FLOAT_EQ(view_y_after, view_y_before) << "the wheel over the picture scrolled the window";
  EXPECT_EQ(remote_entry, "5");
}

TEST_F(RemoteViewInTheWindow, TheStripShowsRecentComputersTheirPresenceAndConnectsOnDoubleClick) {
  std::string json = config::RecentPeersPath();
  ASSERT_TRUE(storage::AddID(json, "333333333"));
  ASSERT_TRUE(storage::AddIDWithAccessCode(json, "222222222", "Код123"));
  ASSERT_TRUE(storage::AddID(json, "111111111"));
  ASSERT_TRUE(storage::SetAlias(json, "222222222", "Дача"));
  ASSERT_TRUE(ui::WritePreview(config::PreviewsDir(), "222222222", Quarters()));
  session_->SetOnline(true);

  bool grey_at_first = false, green_later = false;
  std::string number_entry;
  RunWindow([&] {
    ShowQuarters();
    auto card = [&](size_t i) {
      auto slot = OnUi<ui::RecentStripView::SlotView>(
          [i](ui::MainWindowState& s) { return Strip(s).view().Slot(i); });
      auto [wx, wy] = WindowOrigin();
      return ui::ControlRect{float(wx) + slot.card_min.x, float(wy) + slot.card_min.y,
                             slot.card_max.x - slot.card_min.x, slot.card_max.y - slot.card_min.y};
    };
    ui::ControlRect c1 = card(1);
    ASSERT_GT(c1.w, 150);
    // The frame is drawn in the not-yet-known grey until the first poll, six seconds in.
    bool near = false;
    PixelAt(int(c1.x + 1), int(c1.y + c1.h / 2), RGB{158, 158, 158}, &near);
    grey_at_first = near;
    // The blurred preview of the red and green picture, in the middle of the card.
    ExpectColour(int(c1.x + c1.w / 2 - 30), int(c1.y + c1.h / 3), kRed, "preview, left");
    Screenshot("main_tab");
    green_later = WaitFor(
        [&] {
          bool green = false;
          PixelAt(int(c1.x + 1), int(c1.y + c1.h / 2), RGB{76, 175, 80}, &green);
          return green;
        },
        10s);
    Screenshot("main_tab_presence");

    // Naming the first computer: typed into its entry, saved once the typing stops.
    MoveTo(int(card(0).x + card(0).w / 2), int(card(0).y) - 12);
    Xdotool({"click", "1"});
    Xdotool({"type", "--delay", "40", "Office"});
    EXPECT_TRUE(WaitFor([&] {
      auto list = storage::LoadRecent(json);
      return list && !list->Items.empty() && list->Items[0].Alias == "Office";
    }));

    // A double click on the second card connects to it with its remembered code.
    MoveTo(int(c1.x + c1.w / 2), int(c1.y + c1.h / 2));
    Xdotool({"click", "--repeat", "2", "--delay", "120", "1"});
    WaitFor([&] { return !session_->connects().empty(); });
    number_entry = OnUi<std::string>([](ui::MainWindowState& s) { return s.remote_number.text; });

    // The wheel over the strip scrolls the window down to the rest of the picture.
    float before = OnScreen("remote_view")->y;
    MoveTo(int(c1.x + c1.w / 2), int(c1.y + c1.h / 2));
    for (int i = 0; i < 5; ++i) Xdotool({"click", "5"});
    std::this_thread::sleep_for(200ms);
    EXPECT_LT(OnScreen("remote_view")->y, before);
    Screenshot("main_tab_scrolled");
  });
  EXPECT_TRUE(grey_at_first);
  EXPECT_TRUE(green_later);
  EXPECT_EQ(number_entry, "222 222 222");
  EXPECT_THAT(session_->connects(),
              ElementsAre(testsupport::FakeSession::Connect{"222222222", false, "Код123", false}));
}

// How much of `view` lies inside `area`, top to bottom.
float VisibleHeight(const ui::ControlRect& view, const ui::ControlRect& area) {
  return std::min(view.y + view.h, area.y + area.h) - std::max(view.y, area.y);
}

TEST_F(RemoteViewInTheWindow, AConnectionsFirstPictureIsScrolledIntoSightOnce) {
  // Two rows of cards push the remote view below the fold of the window at its first size.
  std::string json = config::RecentPeersPath();
  for (char d = '6'; d >= '1'; --d) ASSERT_TRUE(storage::AddID(json, std::string(9, d)));
  RunWindow([&] {
    ASSERT_TRUE(WaitFor([&] {
      return OnUi<bool>([](ui::MainWindowState& s) { return Strip(s).view().StripShown(); });
    }));
    ui::PostAndWait([] {});
    ui::ControlRect centre = *OnScreen("centre");
    ui::ControlRect before = *OnScreen("remote_view");
    ASSERT_LT(VisibleHeight(before, centre), 40) << "the view was in sight from the start";

    // Pictures alone (no connection made) leave the scroll as it is.
    ShowQuarters();
    EXPECT_FLOAT_EQ(OnScreen("remote_view")->y, before.y);

    // An outbound connection: its first picture scrolls the view into sight.
    session_ui_->ClearRemotePicture();
    ASSERT_TRUE(WaitFor([&] {
      return OnUi<int>([](ui::MainWindowState& s) { return View(s).rd().Picture().Width(); }) ==
             640;
    }));
    session_ui_->AfterOutboundConnect("222222222", "", false);
    ShowQuarters();
    ASSERT_TRUE(WaitFor([&] { return OnScreen("remote_view")->y != before.y; }));
    ui::PostAndWait([] {});
    ui::ControlRect view = *OnScreen("remote_view");
    centre = *OnScreen("centre");
    EXPECT_GE(VisibleHeight(view, centre), std::min(view.h, centre.h) - 1)
        << "view at y " << view.y << " height " << view.h << ", area at y " << centre.y
        << " height " << centre.h;
    ui::ControlRect pic = PictureOnScreen(1280, 720);
    int y = int(std::max(pic.y, centre.y)) + 12;
    ExpectColour(int(pic.x + pic.w / 4), y, kRed, "upper left quarter, in sight");
    ExpectColour(int(pic.x + pic.w * 3 / 4), y, kGreen, "upper right quarter, in sight");
    Screenshot("revealed_remote_view");

    // The user scrolls back up with the wheel beside the picture; later pictures leave it there.
    MoveTo(int(view.x) + 20, y + 40);
    for (int i = 0; i < 5; ++i) Xdotool({"click", "4"});
    std::this_thread::sleep_for(200ms);
    float scrolled_back = OnScreen("remote_view")->y;
    EXPECT_GT(scrolled_back, view.y);
    uint64_t shown =
        OnUi<uint64_t>([](ui::MainWindowState& s) { return View(s).rd().PicturesShown(); });
    session_ui_->OfferRemoteJPEG(Quarters());
    ASSERT_TRUE(WaitFor([&] {
      return OnUi<uint64_t>([](ui::MainWindowState& s) { return View(s).rd().PicturesShown(); }) >
             shown;
    }));
    ui::PostAndWait([] {});
    EXPECT_FLOAT_EQ(OnScreen("remote_view")->y, scrolled_back);
    Screenshot("scrolled_back");
  });
}

}  // namespace
