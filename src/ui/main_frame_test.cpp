// The whole window drawn in headless Dear ImGui frames (nothing rendered): every state the frame
// can be in draws with balanced style stacks and places its controls.
#include "ui/main_frame.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "base/files.h"
#include "base/json.h"
#include "ui/control_dump.h"
#include "ui/fonts.h"
#include "ui/ui_test_support.h"

namespace ui {
namespace {

class MainFrameTest : public testing::HeadlessFrameTest {
 protected:
  void Frame(MainFrame& frame) {
    ImGui::NewFrame();
    frame.Draw();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    EXPECT_EQ(g.ColorStack.Size, 0);
    EXPECT_EQ(g.StyleVarStack.Size, 0);
    EXPECT_EQ(g.FontStack.Size, 0);
    EXPECT_EQ(g.CurrentWindowStack.Size, 1);  // only the implicit fallback window
    ImGui::EndFrame();
  }
  static void ExpectInside(const std::optional<ControlRect>& r, const char* name) {
    ASSERT_TRUE(r) << name;
    EXPECT_GT(r->w, 0) << name;
    EXPECT_GE(r->x, 0) << name;
    EXPECT_LE(r->x + r->w, 980) << name;
    EXPECT_LE(r->y + r->h, 660) << name;
  }
};

TEST_F(MainFrameTest, TheMainTabPlacesEveryControlInsideTheWindow) {
  auto s = NewState();
  buildSettingsTabOf(*s, storage::DefaultProgramSettings());
  MainFrame frame(*s);
  for (int i = 0; i < 3; ++i) Frame(frame);
  for (const char* name : {"own_number", "own_copy", "new_code", "access_code", "code_copy",
                           "remote_number", "connect", "remember", "disconnect", "send_file",
                           "test", "full_screen", "tab_home", "tab_settings"}) {
    ExpectInside(frame.Locate(name), name);
  }
  // The left panel takes 0.4 of the split: the own copy button ends left of the connect panel.
  auto own_copy = frame.Locate("own_copy");
  auto remote = frame.Locate("remote_number");
  EXPECT_LT(own_copy->x + own_copy->w, remote->x);
  EXPECT_NEAR(remote->x, 0.4f * 980, 60);
  // The code entry is at least as wide as its rule.
  ImGui::NewFrame();
  float rule = accessCodeEntryWidth();
  ImGui::EndFrame();
  EXPECT_GE(frame.Locate("access_code")->w, rule);
}

TEST_F(MainFrameTest, SettingsFullScreenAndStackedDialogsDraw) {
  auto s = NewState();
  buildSettingsTabOf(*s, storage::DefaultProgramSettings());
  MainFrame frame(*s);
  Frame(frame);

  showInformation(*s, "Вельмира", "Укажите номер удалённого компьютера.");
  Dialog code;
  code.kind = DialogKind::Confirm;
  code.title = "Пароль";
  code.text = "Введите пароль";
  code.confirm = "Подключиться";
  code.dismiss = "Отмена";
  code.has_password = true;
  showDialog(*s, std::move(code));
  for (int i = 0; i < 3; ++i) Frame(frame);
  EXPECT_EQ(s->dialogs.size(), 2u);
  // The controls recorded are those of the dialog on top.
  for (const char* name : {"dialog_confirm", "dialog_dismiss", "dialog_password"}) {
    ExpectInside(frame.Locate(name), name);
  }
  answerDialog(*s, s->dialogs.back().id, false);
  for (int i = 0; i < 2; ++i) Frame(frame);
  ExpectInside(frame.Locate("dialog_confirm"), "dialog_confirm");
  EXPECT_FALSE(frame.Locate("dialog_dismiss"));  // the information dialog has one button
  EXPECT_FALSE(frame.Locate("dialog_password"));

  enterFullScreen(*s);
  for (int i = 0; i < 2; ++i) Frame(frame);
  ExpectInside(frame.Locate("leave_full_screen"), "leave_full_screen");
  EXPECT_FALSE(frame.Locate("connect"));  // the tabs are not drawn in full screen
  frame.OnEscapeKey();
  Frame(frame);
  EXPECT_FALSE(s->full_screen);
  dismissAllDialogs(*s);
  Frame(frame);
  EXPECT_TRUE(frame.Locate("connect"));
}

TEST_F(MainFrameTest, InATallWindowTheRemoteViewFillsTheRestWithNothingLeftToScroll) {
  ImGui::GetIO().DisplaySize = ImVec2(980, 1100);
  auto s = NewState();
  buildSettingsTabOf(*s, storage::DefaultProgramSettings());
  MainFrame frame(*s);
  for (int i = 0; i < 3; ++i) Frame(frame);
  auto view = frame.Locate("remote_view");
  ASSERT_TRUE(view);
  EXPECT_GT(view->h, 360 + 200);  // it takes the room the tall window gives
  // And all of it is in sight: the scroll area around it has nothing to scroll.
  const ImGuiWindow* centre = nullptr;
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (std::string_view(w->Name).find("##centre") != std::string_view::npos) centre = w;
  }
  ASSERT_NE(centre, nullptr);
  EXPECT_EQ(centre->ScrollMax.y, 0);
  EXPECT_LE(view->y + view->h, centre->Pos.y + centre->Size.y);
}

TEST_F(MainFrameTest, TheControlDumpPlacesControlsOnTheRootWindowAndWritesOnlyChanges) {
  auto s = NewState();
  buildSettingsTabOf(*s, storage::DefaultProgramSettings());
  showInformation(*s, "Вельмира", "Укажите номер удалённого компьютера.");
  MainFrame frame(*s);
  for (int i = 0; i < 3; ++i) Frame(frame);

  std::string path = dir().File("controls.json");
  ControlDump dump(path);
  const WindowPlace place{100, 50, 980, 660};
  dump.Write(frame, *s, nullptr, place);
  auto text = base::ReadFile(path);
  ASSERT_TRUE(text);
  auto v = base::json::Unmarshal(*text);
  ASSERT_TRUE(v) << *text;
  EXPECT_EQ((*v)["window"], base::json::Value::array({100, 50, 980, 660}));
  EXPECT_EQ((*v)["status"], kInitialStatus);
  ASSERT_EQ((*v)["dialogs"].size(), 1u);
  EXPECT_EQ((*v)["dialogs"][0]["title"], "Вельмира");
  EXPECT_EQ((*v)["slots"].size(), 0u);
  auto connect = frame.Locate("connect");
  ASSERT_TRUE(connect);
  const auto& placed = (*v)["controls"]["connect"];
  EXPECT_NEAR(placed[0].get<double>(), 100 + connect->x, 0.5);
  EXPECT_NEAR(placed[1].get<double>(), 50 + connect->y, 0.5);
  EXPECT_NEAR(placed[2].get<double>(), connect->w, 0.5);
  EXPECT_TRUE((*v)["controls"].contains("dialog_confirm"));

  // The same frame again writes nothing; a changed one is written.
  ASSERT_TRUE(base::Remove(path));
  Frame(frame);
  dump.Write(frame, *s, nullptr, place);
  EXPECT_FALSE(base::Exists(path));
  setStatus(*s, "Готово");
  dump.Write(frame, *s, nullptr, place);
  auto changed = base::ReadFile(path);
  ASSERT_TRUE(changed);
  EXPECT_EQ((*base::json::Unmarshal(*changed))["status"], "Готово");
  EXPECT_FALSE(base::Exists(path + ".tmp"));
}

TEST_F(MainFrameTest, TheMonitorChoiceIsDrawnOnlyForAHostWithSeveralMonitors) {
  ImGui::GetIO().DisplaySize = ImVec2(980, 1100);  // the remote panel in sight
  auto s = NewState();
  MainFrame frame(*s);
  Frame(frame);
  EXPECT_FALSE(frame.Locate("monitor_choice"));
  setRemoteMonitors(*s, {{"DP-1", 1920, 1080, true}});
  Frame(frame);
  EXPECT_FALSE(frame.Locate("monitor_choice")) << "one monitor: nothing to choose";
  setRemoteMonitors(*s, {{"DP-1", 1920, 1080, true}, {"HDMI-1", 1600, 1200, false}});
  for (int i = 0; i < 2; ++i) Frame(frame);
  auto choice = frame.Locate("monitor_choice");
  auto view = frame.Locate("remote_view");
  ASSERT_TRUE(choice && view);
  EXPECT_LT(choice->y + choice->h, view->y + 1) << "over the picture, not on it";
  EXPECT_FALSE(frame.Locate("monitor_choice_0")) << "the list is closed";
  enterFullScreen(*s);
  for (int i = 0; i < 2; ++i) Frame(frame);
  EXPECT_TRUE(frame.Locate("monitor_choice")) << "in full screen too";
  leaveFullScreen(*s);
  setRemoteMonitors(*s, {});
  Frame(frame);
  EXPECT_FALSE(frame.Locate("monitor_choice"));
}

}  // namespace
}  // namespace ui
