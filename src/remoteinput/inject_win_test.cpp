// The viewer's events replayed by HandleEvent through the real Windows injector (SetCursorPos,
// mouse_event, SendInput) into a window of the test's own, read back from its messages.
#include <gtest/gtest.h>

#include "remoteinput/handle_event.h"
#include "screen/capturer.h"
#include "windows/test_window.h"

namespace remoteinput {
namespace {

using inputproto::Event;
using testsupport::InputMessage;
using Messages = std::vector<InputMessage>;

std::string Text(const Messages& ms) {
  std::string out;
  for (const auto& m : ms) out += ToString(m) + " ";
  return out;
}

class SendInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d0 = screen::PrimaryDisplayBounds(*capturer_);
    ASSERT_TRUE(d0) << d0.error().message();
    display_ = *d0;
    window_rect_ = RECT{display_.x0 + 200, display_.y0 + 150, display_.x0 + 600, display_.y0 + 450};
    window_ = std::make_unique<testsupport::TestWindow>(
        window_rect_, testsupport::Colour{40, 40, 40}, std::vector<testsupport::Patch>{});
    ASSERT_TRUE(window_->ok());
    ASSERT_TRUE(window_->WaitPainted(std::chrono::seconds(5)));
    // The pointer starts over the window, so that button and wheel messages go to it, and the
    // window is in front with the keyboard.
    ASSERT_TRUE(MoveAndSettle(100, 100));
    POINT inside{window_rect_.left + 100, window_rect_.top + 100};
    bool ready = false;
    for (int i = 0; i < 250 && !ready; ++i) {
      ready =
          WindowFromPoint(inside) == window_->hwnd() && GetForegroundWindow() == window_->hwnd();
      if (!ready) Sleep(20);
    }
    ASSERT_TRUE(ready) << "window under the pointer: " << WindowFromPoint(inside)
                       << ", in front: " << GetForegroundWindow() << ", ours: " << window_->hwnd();
    window_->ClearMessages();
  }

  // One event through the real injector, onto the display the real capturer sees.
  void HandleEvent(const Event& ev) { remoteinput::HandleEvent({*injector_, *capturer_}, ev); }

  // A test that failed half-way must not leave a button pressed for the next one.
  void TearDown() override {
    for (int64_t b : {0, 1, 2}) HandleEvent(MoveTo(0, 0, "mu", b));
  }

  // A "mm" event whose fractions of display 0 land on client pixel (x, y) of the window.
  Event MoveTo(int x, int y, std::string type = "mm", int64_t button = 0) const {
    Event ev;
    ev.T = std::move(type);
    // The middle of the pixel, so that truncation lands on it.
    ev.X = (window_rect_.left - display_.x0 + x + 0.5) / display_.Dx();
    ev.Y = (window_rect_.top - display_.y0 + y + 0.5) / display_.Dy();
    ev.B = button;
    return ev;
  }

  // Moves the pointer with a "mm" event and waits until the system reports it there steadily.
  // Under Wine the X server's echo of an earlier move can arrive late and put the pointer back for
  // a moment; a button pressed then would land at the old place, which Windows never does.
  bool MoveAndSettle(int x, int y) {
    HandleEvent(MoveTo(x, y));
    POINT want{window_rect_.left + x, window_rect_.top + y};
    int steady = 0;
    for (int i = 0; i < 250 && steady < 5; ++i) {
      Sleep(20);
      POINT p{};
      GetCursorPos(&p);
      steady = p.x == want.x && p.y == want.y ? steady + 1 : 0;
    }
    if (steady < 5) {
      POINT p{};
      GetCursorPos(&p);
      ADD_FAILURE() << "pointer at " << p.x << "," << p.y << ", wanted " << want.x << "," << want.y;
    }
    return steady >= 5;
  }

  bool Wait(const std::function<bool(const Messages&)>& done) {
    return window_->WaitFor(done, std::chrono::seconds(5));
  }

  // Messages of the kinds in `kinds` only (a move may come with the button, or not).
  Messages Only(std::initializer_list<std::string_view> kinds) const {
    Messages out;
    for (const auto& m : window_->Messages()) {
      for (auto k : kinds) {
        if (m.kind == k) out.push_back(m);
      }
    }
    return out;
  }

 public:
  void PointerMovesToTheAddressedPixel();
  void ButtonsPressAndReleaseWhereThePointerIs();
  void WheelTurnsBothWays();
  void SpecialKeysAndTypedCharacters();
  bool KeyboardReachesTheWindow();

 protected:
  const std::unique_ptr<Injector> injector_ = NewPlatformInjector();
  const std::unique_ptr<screen::Capturer> capturer_ = screen::NewPlatformCapturer();
  screen::Rect display_;
  RECT window_rect_{};
  std::unique_ptr<testsupport::TestWindow> window_;
};

void SendInputTest::PointerMovesToTheAddressedPixel() {
  for (auto [x, y] : {std::pair{37, 211}, std::pair{0, 0}, std::pair{399, 299}}) {
    ASSERT_TRUE(MoveAndSettle(x, y)) << x << "," << y;
  }
  // X = 1 is one pixel beyond display 0's right edge: the system keeps the pointer on the desktop.
  Event edge;
  edge.T = "mm";
  edge.X = 1;
  edge.Y = 0;
  HandleEvent(edge);
  POINT p{};
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, display_.x1 - 1);
  EXPECT_EQ(p.y, display_.y0);
}

void SendInputTest::ButtonsPressAndReleaseWhereThePointerIs() {
  struct Case {
    int64_t button;
    const char* down;
    const char* up;
    int x, y;
  } cases[] = {
      {0, "ldown", "lup", 50, 60}, {1, "rdown", "rup", 120, 30}, {2, "mdown", "mup", 7, 250}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.down);
    window_->ClearMessages();
    ASSERT_TRUE(MoveAndSettle(c.x, c.y));
    HandleEvent(MoveTo(c.x, c.y, "md", c.button));
    HandleEvent(MoveTo(c.x, c.y, "mu", c.button));
    ASSERT_TRUE(Wait([&](const Messages& ms) { return !ms.empty() && ms.back().kind == c.up; }))
        << Text(window_->Messages());
    EXPECT_EQ(Only({c.down, c.up}), (Messages{{c.down, c.x, c.y}, {c.up, c.x, c.y}}));
  }
  // A button the events do not know only moves the pointer.
  window_->ClearMessages();
  HandleEvent(MoveTo(70, 80, "md", 7));
  ASSERT_TRUE(MoveAndSettle(70, 80));
  EXPECT_TRUE(Only({"ldown", "rdown", "mdown"}).empty()) << Text(window_->Messages());
}

void SendInputTest::WheelTurnsBothWays() {
  ASSERT_TRUE(MoveAndSettle(10, 10));
  Event wheel = MoveTo(10, 10, "wh");
  wheel.Dy = 240;
  HandleEvent(wheel);
  wheel.Dy = -120;
  wheel.Dx = 120;
  HandleEvent(wheel);
  ASSERT_TRUE(Wait([](const Messages& ms) { return !ms.empty() && ms.back().kind == "hwheel"; }))
      << Text(window_->Messages());
  EXPECT_EQ(Only({"wheel", "hwheel"}),
            (Messages{{"wheel", 240, 0}, {"wheel", -120, 0}, {"hwheel", 120, 0}}));
}

// Under Wine on a bare X server the keyboard focus can drift to a window of an earlier test
// program for a moment, and keys typed then are lost; the real check starts only once a probe key
// has arrived. A click gives the window the focus as a user's would.
bool SendInputTest::KeyboardReachesTheWindow() {
  for (int attempt = 0; attempt < 3; ++attempt) {
    HandleEvent(MoveTo(5, 5, "md", 0));
    HandleEvent(MoveTo(5, 5, "mu", 0));
    SetForegroundWindow(window_->hwnd());
    Event probe;
    probe.T = "kr";
    probe.R = 'p';
    HandleEvent(probe);
    bool arrived = window_->WaitFor(
        [](const Messages& ms) {
          for (const auto& m : ms) {
            if (m == InputMessage{"char", 'p', 0}) return true;
          }
          return false;
        },
        std::chrono::seconds(2));
    if (arrived) {
      window_->ClearMessages();
      return true;
    }
  }
  ADD_FAILURE() << "no key reached the window; in front: " << GetForegroundWindow()
                << ", ours: " << window_->hwnd();
  return false;
}

void SendInputTest::SpecialKeysAndTypedCharacters() {
  ASSERT_TRUE(KeyboardReachesTheWindow());
  for (const char* name : {"Return", "Left", "BackSpace", "F5"}) {  // F5: not a special key
    Event ev;
    ev.T = "kk";
    ev.KeyName = name;
    HandleEvent(ev);
  }
  // «Ж», then a character beyond U+FFFF (as two surrogate halves), then a Latin letter.
  for (char32_t r : {U'Ж', U'\U0001F600', U'q'}) {
    Event ev;
    ev.T = "kr";
    ev.R = int32_t(r);
    HandleEvent(ev);
  }
  ASSERT_TRUE(Wait([](const Messages& ms) {
    return !ms.empty() && ms.back() == InputMessage{"char", 'q', 0};
  })) << Text(window_->Messages());
  // Enter and Backspace type a control character too, as real key presses do.
  EXPECT_EQ(Only({"key", "char"}), (Messages{{"key", VK_RETURN, 0},
                                             {"char", '\r', 0},
                                             {"key", VK_LEFT, 0},
                                             {"key", VK_BACK, 0},
                                             {"char", '\b', 0},
                                             {"char", 0x0416, 0},
                                             {"char", 0xD83D, 0},
                                             {"char", 0xDE00, 0},
                                             {"char", 'q', 0}}))
      << Text(window_->Messages());
}

// The sections share one process and one window: under Wine the X server may still echo the
// pointer moves of a test program that has just ended and put the pointer back for the next one.
TEST_F(SendInputTest, MouseWheelAndKeysReachTheWindow) {
  for (auto [name, section] :
       {std::pair{"pointer", &SendInputTest::PointerMovesToTheAddressedPixel},
        std::pair{"buttons", &SendInputTest::ButtonsPressAndReleaseWhereThePointerIs},
        std::pair{"wheel", &SendInputTest::WheelTurnsBothWays},
        std::pair{"keys", &SendInputTest::SpecialKeysAndTypedCharacters}}) {
    SCOPED_TRACE(name);
    window_->ClearMessages();
    (this->*section)();
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace remoteinput
