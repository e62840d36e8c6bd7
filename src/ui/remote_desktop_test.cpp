// The remote screen widget: placing points on the letterboxed picture, the input events its
// handlers send, and the hand-over of decoded pictures to the UI thread.
#include "ui/remote_desktop.h"

#include <GLFW/glfw3.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ui/ui_test_support.h"
#include "ui/ui_thread.h"

namespace ui {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(NormPointInImage, FullHDInAnEightHundredBySixHundredWidget) {
  struct Case {
    double x, y;
    bool inside;
    double nx, ny;
  };
  // Shown 800 × 450 with bars of 75 above and below.
  const Case cases[] = {
      {400, 300, true, 0.5, 0.5},     {400, 50, false, 0, 0},     {400, 74.9, false, 0, 0},
      {400, 75, true, 0.5, 0},        {0, 525, true, 0, 1},       {0, 525.1, false, 0, 0},
      {800, 300, true, 1, 0.5},       {800.01, 300, false, 0, 0}, {-0.01, 300, false, 0, 0},
      {200, 187.5, true, 0.25, 0.25},
  };
  for (const Case& c : cases) {
    PointInImage p = normPointInImage(1920, 1080, 800, 600, c.x, c.y);
    EXPECT_EQ(p.inside, c.inside) << c.x << "," << c.y;
    if (c.inside) {
      EXPECT_DOUBLE_EQ(p.nx, c.nx) << c.x << "," << c.y;
      EXPECT_DOUBLE_EQ(p.ny, c.ny) << c.x << "," << c.y;
    }
  }
}

TEST(NormPointInImage, PillarboxedAndDegenerate) {
  // A 4:3 picture in a 16:9 canvas: bars left and right.
  PointInImage p = normPointInImage(800, 600, 1600, 900, 200, 450);
  EXPECT_TRUE(p.inside);
  EXPECT_DOUBLE_EQ(p.nx, 0);
  EXPECT_FALSE(normPointInImage(800, 600, 1600, 900, 199, 450).inside);
  EXPECT_FALSE(normPointInImage(0, 1080, 800, 600, 400, 300).inside);
  EXPECT_FALSE(normPointInImage(1920, 1080, 0, 600, 0, 0).inside);
  EXPECT_FALSE(normPointInImage(1920, 1080, 800, -1, 400, 300).inside);
}

TEST(ImageBounds, OneTo16384Inclusive) {
  EXPECT_TRUE(ValidImageBounds(screen::RGBAImage(1, 1)));
  EXPECT_TRUE(ValidImageBounds(screen::RGBAImage(screen::Rect{0, 0, 16384, 1})));
  EXPECT_FALSE(ValidImageBounds(screen::RGBAImage(screen::Rect{0, 0, 16385, 1})));
  EXPECT_FALSE(ValidImageBounds(screen::RGBAImage(screen::Rect{0, 0, 1, 16385})));
  EXPECT_FALSE(ValidImageBounds(screen::RGBAImage()));
}

TEST(KeyNames, TheFourteenKeysTheHostMaps) {
  const std::pair<int, const char*> keys[] = {
      {GLFW_KEY_BACKSPACE, "BackSpace"}, {GLFW_KEY_TAB, "Tab"},        {GLFW_KEY_ENTER, "Return"},
      {GLFW_KEY_KP_ENTER, "Return"},     {GLFW_KEY_ESCAPE, "Escape"},  {GLFW_KEY_SPACE, "Space"},
      {GLFW_KEY_PAGE_UP, "Prior"},       {GLFW_KEY_PAGE_DOWN, "Next"}, {GLFW_KEY_END, "End"},
      {GLFW_KEY_HOME, "Home"},           {GLFW_KEY_LEFT, "Left"},      {GLFW_KEY_UP, "Up"},
      {GLFW_KEY_RIGHT, "Right"},         {GLFW_KEY_DOWN, "Down"},      {GLFW_KEY_DELETE, "Delete"},
  };
  for (auto [key, name] : keys) EXPECT_EQ(keyNameFromGLFW(key), name) << key;
  for (int other : {GLFW_KEY_A, GLFW_KEY_F5, GLFW_KEY_INSERT, GLFW_KEY_LEFT_SHIFT, GLFW_KEY_1}) {
    EXPECT_EQ(keyNameFromGLFW(other), "") << other;
  }
}

TEST(Buttons, PrimaryAndAnyOtherAreZero) {
  EXPECT_EQ(btnToInt(ImGuiMouseButton_Left), 0);
  EXPECT_EQ(btnToInt(ImGuiMouseButton_Right), 1);
  EXPECT_EQ(btnToInt(ImGuiMouseButton_Middle), 2);
  EXPECT_EQ(btnToInt(4), 0);
}

// A texture that only counts what was uploaded.
class CountingTexture : public PictureTexture {
 public:
  explicit CountingTexture(std::vector<screen::Rect>* uploads) : uploads_(uploads) {}
  void Upload(const screen::RGBAImage& img) override { uploads_->push_back(img.rect()); }
  ImTextureID Id() const override { return uploads_->empty() ? nullptr : ImTextureID(1); }

 private:
  std::vector<screen::Rect>* uploads_;
};

class RemoteDesktopTest : public testing::HeadlessFrameTest {
 protected:
  void SetUp() override {
    HeadlessFrameTest::SetUp();
    rd_ = std::make_unique<RemoteDesktop>(
        [this] { return std::make_unique<CountingTexture>(&uploads_); });
    rd_->OnInput = [this](std::string json) { sent_.push_back(std::move(json)); };
    rd_->setDecodedImage(screen::RGBAImage(1920, 1080));
    RunPosted();
    rd_->Layout(ImVec2(800, 600));
  }

  std::unique_ptr<RemoteDesktop> rd_;
  std::vector<std::string> sent_;
  std::vector<screen::Rect> uploads_;
  const RemoteDesktop::Clock::time_point t0_ = RemoteDesktop::Clock::now();
};

TEST_F(RemoteDesktopTest, ClicksCarryTheButtonOnlyWhenItIsNotThePrimary) {
  rd_->MouseDown(ImGuiMouseButton_Left, ImVec2(400, 300));
  rd_->MouseUp(ImGuiMouseButton_Left, ImVec2(400, 300));
  rd_->MouseDown(ImGuiMouseButton_Right, ImVec2(400, 300));
  rd_->MouseUp(ImGuiMouseButton_Right, ImVec2(600, 300));
  rd_->MouseDown(ImGuiMouseButton_Middle, ImVec2(0, 75));
  rd_->MouseDown(ImGuiMouseButton_Left, ImVec2(400, 50));  // on the bar above the picture
  EXPECT_THAT(sent_, ElementsAre(R"({"t":"md","x":0.5,"y":0.5})", R"({"t":"mu","x":0.5,"y":0.5})",
                                 R"({"t":"md","x":0.5,"y":0.5,"b":1})",
                                 R"({"t":"mu","x":0.75,"y":0.5,"b":1})", R"({"t":"md","b":2})"));
}

TEST_F(RemoteDesktopTest, AReleaseBeyondThePictureReleasesOnlyWhatTheHostPressed) {
  // Pressed on the picture, released on the bar below: the host gets its release at the edge.
  rd_->MouseDown(ImGuiMouseButton_Left, ImVec2(200, 300));
  rd_->MouseUp(ImGuiMouseButton_Left, ImVec2(200, 590));
  // Pressed on a bar, released there too: nothing at all.
  rd_->MouseDown(ImGuiMouseButton_Right, ImVec2(200, 10));
  rd_->MouseUp(ImGuiMouseButton_Right, ImVec2(200, 10));
  EXPECT_THAT(sent_, ElementsAre(R"({"t":"md","x":0.25,"y":0.5})", R"({"t":"mu","x":0.25,"y":1})"));
}

TEST_F(RemoteDesktopTest, MovesAreSentAtMostEvery16Milliseconds) {
  rd_->MouseMoved(ImVec2(400, 300), t0_);
  rd_->MouseMoved(ImVec2(410, 300), t0_ + 10ms);  // dropped, not delayed
  rd_->MouseMoved(ImVec2(200, 187.5), t0_ + 16ms);
  rd_->MouseMoved(ImVec2(400, 10), t0_ + 40ms);  // outside: not sent, but the time counts
  rd_->MouseMoved(ImVec2(400, 300), t0_ + 50ms);
  rd_->MouseMoved(ImVec2(400, 300), t0_ + 56ms);
  EXPECT_THAT(sent_, ElementsAre(R"({"t":"mm","x":0.5,"y":0.5})", R"({"t":"mm","x":0.25,"y":0.25})",
                                 R"({"t":"mm","x":0.5,"y":0.5})"));
}

TEST_F(RemoteDesktopTest, WheelTurnsAreSentIn120UnitsPerNotchWithTheHostsSigns) {
  rd_->Scrolled(ImVec2(400, 300), 0, 1);      // away from the user: up
  rd_->Scrolled(ImVec2(400, 300), 0, -2);     // two notches down
  rd_->Scrolled(ImVec2(200, 300), 1, 0);      // tilted left
  rd_->Scrolled(ImVec2(200, 300), -1, 0);     // tilted right
  rd_->Scrolled(ImVec2(400, 300), 0, 0.25f);  // a touchpad's part of a notch
  rd_->Scrolled(ImVec2(400, 20), 0, 1);       // over the bar: nothing
  rd_->Scrolled(ImVec2(400, 300), 0, 0);      // nothing turned
  EXPECT_THAT(sent_, ElementsAre(R"({"t":"wh","x":0.5,"y":0.5,"dy":120})",
                                 R"({"t":"wh","x":0.5,"y":0.5,"dy":-240})",
                                 R"({"t":"wh","x":0.25,"y":0.5,"dx":-120})",
                                 R"({"t":"wh","x":0.25,"y":0.5,"dx":120})",
                                 R"({"t":"wh","x":0.5,"y":0.5,"dy":30})"));
}

TEST_F(RemoteDesktopTest, KeysGoToTheHostOnlyWhileTheViewHasTheKeyboard) {
  rd_->OnKeyEvent(GLFW_KEY_TAB, GLFW_PRESS);  // no focus yet
  rd_->OnCharEvent(U'a');
  EXPECT_THAT(sent_, IsEmpty());

  rd_->MouseIn();  // the pointer enters: the view takes the keyboard
  EXPECT_TRUE(rd_->HasFocus());
  EXPECT_TRUE(rd_->AcceptsTab());
  rd_->OnKeyEvent(GLFW_KEY_TAB, GLFW_PRESS);
  rd_->OnKeyEvent(GLFW_KEY_TAB, GLFW_RELEASE);
  rd_->OnKeyEvent(GLFW_KEY_BACKSPACE, GLFW_REPEAT);  // held down: every repeat
  rd_->OnKeyEvent(GLFW_KEY_A, GLFW_PRESS);           // a letter comes as its character
  rd_->OnCharEvent(U'я');
  rd_->OnKeyEvent(GLFW_KEY_SPACE, GLFW_PRESS);
  rd_->OnCharEvent(U' ');  // the same space as a character: not twice
  rd_->OnCharEvent(0x1F600);
  rd_->TypedRune(0);
  rd_->FocusLost();
  rd_->OnKeyEvent(GLFW_KEY_ENTER, GLFW_PRESS);
  EXPECT_THAT(sent_, ElementsAre(R"({"t":"kk","key":"Tab"})", R"({"t":"kk","key":"BackSpace"})",
                                 R"({"t":"kr","r":1103})", R"({"t":"kk","key":"Space"})",
                                 R"({"t":"kr","r":128512})"));
}

TEST_F(RemoteDesktopTest, WithoutAnInputCallbackNothingIsSentAndPicturesStillShow) {
  rd_->OnInput = nullptr;
  rd_->MouseIn();
  rd_->MouseDown(ImGuiMouseButton_Left, ImVec2(400, 300));
  rd_->MouseUp(ImGuiMouseButton_Left, ImVec2(400, 590));
  rd_->OnKeyEvent(GLFW_KEY_TAB, GLFW_PRESS);
  rd_->setDecodedImage(screen::RGBAImage(1280, 720));
  RunPosted();
  EXPECT_THAT(sent_, IsEmpty());
  EXPECT_EQ(rd_->Picture().Width(), 1280);
}

TEST_F(RemoteDesktopTest, ANewWidgetShowsATransparentPictureAndClearShowsDarkGrey) {
  RemoteDesktop fresh(nullptr);
  const screen::RGBAImage& blank = fresh.Picture();
  ASSERT_EQ(blank.Width(), 640);
  ASSERT_EQ(blank.Height(), 360);
  EXPECT_TRUE(blank.SamePixels(screen::RGBAImage(640, 360)));

  rd_->ClearRemote();
  RunPosted();
  const screen::RGBAImage& grey = rd_->Picture();
  ASSERT_EQ(grey.Width(), 640);
  ASSERT_EQ(grey.Height(), 360);
  for (int y = 0; y < grey.Height(); y += 7) {
    for (int x = 0; x < grey.Width(); x += 13) {
      const uint8_t* p = grey.PixAt(x, y);
      ASSERT_EQ(p[0], 42);
      ASSERT_EQ(p[1], 42);
      ASSERT_EQ(p[2], 42);
      ASSERT_EQ(p[3], 255);
    }
  }
  // The grey picture is letterboxed like any other: 16:9 in the 800 × 600 widget.
  EXPECT_FALSE(normPointInImage(grey.Width(), grey.Height(), 800, 600, 400, 74).inside);
  EXPECT_EQ(uploads_.back(), (screen::Rect{0, 0, 640, 360}));
}

TEST_F(RemoteDesktopTest, PicturesHandedOverFasterThanShownKeepOnlyTheNewest) {
  uint64_t shown = rd_->PicturesShown();
  uploads_.clear();
  rd_->setDecodedImage(screen::RGBAImage(100, 100));
  rd_->setDecodedImage(screen::RGBAImage(200, 100));
  rd_->setDecodedImage(screen::RGBAImage(300, 100));
  EXPECT_EQ(RunPosted(), 1u);  // one display task for the three
  EXPECT_EQ(rd_->PicturesShown(), shown + 1);
  EXPECT_EQ(rd_->Picture().Width(), 300);
  EXPECT_THAT(uploads_, ElementsAre(screen::Rect{0, 0, 300, 100}));
  EXPECT_EQ(RunPosted(), 0u);

  // The next picture is handed over by a task of its own.
  rd_->setDecodedImage(screen::RGBAImage(400, 100));
  EXPECT_EQ(RunPosted(), 1u);
  EXPECT_EQ(rd_->Picture().Width(), 400);
}

TEST_F(RemoteDesktopTest, APictureWaitingWhileNoLoopRunsIsShownByTheNextHandOver) {
  ProcessUiQueue().Close();
  rd_->setDecodedImage(screen::RGBAImage(10, 10));  // nowhere to post: it waits
  ProcessUiQueue().Open([] {});
  rd_->setDecodedImage(screen::RGBAImage(20, 10));
  EXPECT_EQ(RunPosted(), 1u);
  EXPECT_EQ(rd_->Picture().Width(), 20);
}

TEST_F(RemoteDesktopTest, OnlyAPictureOfTheOtherComputerCountsAsShowingOne) {
  RemoteDesktop fresh(nullptr);
  EXPECT_FALSE(fresh.ShowsRemotePicture());  // the blank one of the start
  rd_->setDecodedImage(screen::RGBAImage(10, 10));
  RunPosted();
  EXPECT_TRUE(rd_->ShowsRemotePicture());
  rd_->ClearRemote();
  RunPosted();
  EXPECT_FALSE(rd_->ShowsRemotePicture());
  // A picture that replaces the grey one before it was shown counts; a grey that replaces a
  // picture does not.
  rd_->ClearRemote();
  rd_->setDecodedImage(screen::RGBAImage(20, 10));
  RunPosted();
  EXPECT_TRUE(rd_->ShowsRemotePicture());
  rd_->setDecodedImage(screen::RGBAImage(30, 10));
  rd_->ClearRemote();
  RunPosted();
  EXPECT_FALSE(rd_->ShowsRemotePicture());
}

TEST_F(RemoteDesktopTest, ADisplayTaskOfAWidgetThatIsGoneDoesNothing) {
  rd_->setDecodedImage(screen::RGBAImage(10, 10));
  rd_.reset();
  EXPECT_EQ(RunPosted(), 1u);  // ran, touched nothing (AddressSanitizer would tell)
}

// The widget drawn in headless Dear ImGui frames with a simulated mouse: what the toolkit reports
// over it becomes events.
class RemoteDesktopFrameTest : public RemoteDesktopTest {
 protected:
  // One frame with the pointer at `local` (widget coordinates) and the primary button as given.
  void MouseFrame(ImVec2 local, bool down = false, float wheel = 0) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(origin_.x + local.x, origin_.y + local.y);
    io.MouseDown[0] = down;
    io.MouseWheel = wheel;
    Frame([&] {
      origin_ = ImGui::GetCursorScreenPos();
      rd_->Draw(ImVec2(800, 600));
    });
  }
  ImVec2 origin_{0, 0};
};

TEST_F(RemoteDesktopFrameTest, PointerButtonsAndWheelOverThePicture) {
  // Dear ImGui places the pointer on whole pixels.
  MouseFrame(ImVec2(-50, -50));  // outside: learn where the widget is
  EXPECT_FALSE(rd_->HasFocus());
  MouseFrame(ImVec2(400, 300));
  EXPECT_TRUE(rd_->HasFocus());  // the pointer came in
  std::this_thread::sleep_for(20ms);
  MouseFrame(ImVec2(200, 300), true);
  MouseFrame(ImVec2(200, 300), false);
  MouseFrame(ImVec2(200, 300), false, 1);
  MouseFrame(ImVec2(-50, 300), true);  // a click outside the view takes the keyboard away
  EXPECT_FALSE(rd_->HasFocus());
  EXPECT_THAT(sent_, ElementsAre(R"({"t":"mm","x":0.5,"y":0.5})", R"({"t":"mm","x":0.25,"y":0.5})",
                                 R"({"t":"md","x":0.25,"y":0.5})", R"({"t":"mu","x":0.25,"y":0.5})",
                                 R"({"t":"wh","x":0.25,"y":0.5,"dy":120})"));
}

TEST_F(RemoteDesktopFrameTest, TheWheelIsTheHostsOverThePictureAndTheWindowsBesideIt) {
  rd_->setDecodedImage(screen::RGBAImage(1920, 1080));  // 800 × 450, bars of 75 above and below
  RunPosted();
  // The view in a scroll area shorter than it, as in the window's main tab.
  ImVec2 origin(0, 0);
  float scroll = 0;
  auto frame = [&](ImVec2 local, float wheel) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(origin.x + local.x, origin.y + local.y);
    io.MouseWheel = wheel;
    Frame([&] {
      ImGui::BeginChild("##area", ImVec2(820, 500));
      origin = ImGui::GetCursorScreenPos();
      rd_->Draw(ImVec2(800, 600));
      scroll = ImGui::GetScrollY();
      ImGui::EndChild();
    });
  };
  // A notch towards the user with the pointer at `local`, and the frames around it.
  auto turn = [&](ImVec2 local) {
    frame(local, 0);
    frame(local, -1);
    frame(local, 0);
  };
  frame(ImVec2(-50, -50), 0);
  turn(ImVec2(400, 300));
  EXPECT_EQ(scroll, 0) << "the wheel over the picture scrolled the area";
  turn(ImVec2(400, 40));  // over the bar above the picture
  EXPECT_GT(scroll, 0) << "the wheel beside the picture did not scroll the area";
  std::vector<std::string> wheels;
  for (const std::string& e : sent_) {
    if (e.find(R"("t":"wh")") != std::string::npos) wheels.push_back(e);
  }
  EXPECT_THAT(wheels, ElementsAre(R"({"t":"wh","x":0.5,"y":0.5,"dy":-120})"));
}

}  // namespace
}  // namespace ui
