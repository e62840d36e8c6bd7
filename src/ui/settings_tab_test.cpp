// The settings tab's handlers and its initial state, run without drawing.
#include "ui/settings_tab.h"

#include <gtest/gtest.h>

#include "config/config.h"
#include "storage/program_settings.h"
#include "ui/theme.h"
#include "ui/ui_test_support.h"

namespace ui {
namespace {

// Fixture over the shared window test state; Saved reads the settings file back, reporting a load
// failure and returning default-constructed settings so the test goes on, and Save fails the test
// when writing fails.
class SettingsTabTest : public testing::WindowStateTest {
 protected:
  storage::ProgramSettings Saved() {
    auto s = storage::LoadProgramSettings();
    EXPECT_TRUE(s) << s.error().message();
    return s ? *s : storage::ProgramSettings{};
  }
  void Save(storage::ProgramSettings s) { ASSERT_TRUE(storage::SaveProgramSettings(&s)); }
};

TEST_F(SettingsTabTest, StartingRewritesTheSettingsOnceWithTheSameValues) {
  storage::ProgramSettings before = storage::DefaultProgramSettings();
  before.StreamMode = "tiles";
  before.ThemeID = "sage";
  before.HostViewerOnly = true;
  before.HostAccessCode = "Код123";
  Save(before);
  // Reading back gives the values in the form storage keeps, so the comparison below is against
  // what a round trip yields.
  before = Saved();

  // Counts writes to the settings file from here on: building must write exactly once, through the
  // initial stream-mode selection, leaving every value unchanged, HostAccessCode included, which
  // the tab never shows.
  testing::WriteCounter writes(config::SettingsPath());
  auto s = NewState();
  buildSettingsTabOf(*s, before);
  EXPECT_EQ(writes.Count(), 1);
  EXPECT_EQ(Saved(), before);

  const SettingsTab& t = s->settings;
  EXPECT_EQ(t.stream_choice, "Экономный трафик — только изменившиеся части экрана");
  // The mode line comes from the file, which holds tiles.
  EXPECT_EQ(t.mode_line, "Выбрано: " + storage::StreamModeDescriptionRU("tiles"));
  EXPECT_TRUE(t.host_viewer_only);
  EXPECT_FALSE(t.outbound_viewer_only);
  // The theme select shows the Russian name of the saved id.
  EXPECT_EQ(t.theme_choice, "Шалфей");
  ASSERT_NE(app_.Theme(), nullptr);
  EXPECT_EQ(app_.Theme()->p.ID, "sage");
  // The status keeps its starting text: building sets no status of its own.
  EXPECT_EQ(s->status, "Подключаемся к сети…");  // no status from the initial state
}

TEST_F(SettingsTabTest, TheDataLabelNamesTheFilesTheVersionAndTheFolder) {
  auto s = NewState();
  buildSettingsTabOf(*s, Saved());
  // The expected text holds the version read from the saved file and the config directory.
  EXPECT_EQ(s->settings.data_text,
            "Файлы программы хранятся рядом с ней на этом компьютере:\n"
            "• config.json — ваш номер и адрес сервера\n"
            "• recent_peers.json — недавние компьютеры\n"
            "• app_settings.json — настройки\n"
            "• previews — миниатюры экранов\n\n"
            "Версия схемы: 5\nПапка: " +
                config::ConfigDir());
}

TEST_F(SettingsTabTest, AnUnknownSavedModeSelectsTheFirstOption) {
  storage::ProgramSettings start = storage::DefaultProgramSettings();
  // A mode no option carries; building falls back to the first option and saves its mode.
  start.StreamMode = "mjpeg";
  auto s = NewState();
  buildSettingsTabOf(*s, start);
  EXPECT_EQ(s->settings.stream_choice, "Обычный — чёткая картинка");
  EXPECT_EQ(Saved().StreamMode, "jpeg");
}

TEST_F(SettingsTabTest, ChoosingDarkSavesItRecoloursAndSaysSo) {
  auto s = NewState();
  buildSettingsTabOf(*s, Saved());
  ImVec4 before = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  onThemeChanged(s->settings, "Тёмная");
  EXPECT_EQ(Saved().ThemeID, "dark");
  EXPECT_EQ(s->status, "Тема: Тёмная");
  ImVec4 after = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  // The window background must change, which shows the theme reached the Dear ImGui style and not
  // just the file.
  EXPECT_NE(before.x, after.x);
  EXPECT_FLOAT_EQ(after.x, 0x1C / 255.f);
  EXPECT_FLOAT_EQ(after.z, 0x22 / 255.f);
  ASSERT_NE(app_.Theme(), nullptr);
  EXPECT_EQ(app_.Theme()->p.ID, "dark");
}

TEST_F(SettingsTabTest, ModeLineShowsTheSavedModeWhenTheTabIsSelected) {
  auto s = NewState();
  buildSettingsTabOf(*s, Saved());
  storage::ProgramSettings outside = Saved();
  outside.StreamMode = "video";
  // Written straight to the file, so the tab learns of it only by rereading.
  Save(outside);  // changed behind the window's back
  EXPECT_EQ(s->settings.mode_line, "Выбрано: " + storage::StreamModeDescriptionRU("jpeg"));
  // Selecting another tab leaves the line alone; selecting the settings tab rereads the file.
  onTabSelected(*s, "Главная");
  EXPECT_EQ(s->settings.mode_line, "Выбрано: " + storage::StreamModeDescriptionRU("jpeg"));
  onTabSelected(*s, "Настройки");
  EXPECT_EQ(s->settings.mode_line, "Выбрано: " + storage::StreamModeDescriptionRU("video"));
  EXPECT_EQ(s->settings.stream_choice, "Обычный — чёткая картинка");  // the radio stays
}

TEST_F(SettingsTabTest, StreamModeChangesSaveAndClearingKeepsTheSavedMode) {
  auto s = NewState();
  buildSettingsTabOf(*s, Saved());
  onStreamModeChanged(s->settings, "Медленный интернет — ниже качество и частота кадров");
  EXPECT_EQ(Saved().StreamMode, "video");
  EXPECT_EQ(s->settings.mode_line, "Выбрано: " + storage::StreamModeDescriptionRU("video"));

  // Clearing the radio must not touch the file at all.
  testing::WriteCounter writes(config::SettingsPath());
  onStreamModeChanged(s->settings, "");
  EXPECT_EQ(writes.Count(), 0);
  EXPECT_EQ(Saved().StreamMode, "video");
}

TEST_F(SettingsTabTest, SharedClipboardBoxStartsOnAndSavesItsState) {
  Save(storage::DefaultProgramSettings());
  auto s = NewState();
  buildSettingsTabOf(*s, Saved());
  EXPECT_TRUE(s->settings.shared_clipboard);
  // The box and the stored flag are opposites: unticking sets SharedClipboardOff.
  s->settings.shared_clipboard = false;
  onSharedClipboardChanged(s->settings);
  EXPECT_TRUE(Saved().SharedClipboardOff);
  s->settings.shared_clipboard = true;
  onSharedClipboardChanged(s->settings);
  EXPECT_FALSE(Saved().SharedClipboardOff);
}

TEST_F(SettingsTabTest, ToggleOneViewOnlyBoxWritesBoth) {
  storage::ProgramSettings start = storage::DefaultProgramSettings();
  start.OutboundViewerOnly = true;
  Save(start);
  auto s = NewState();
  buildSettingsTabOf(*s, Saved());
  // Someone else changed the file meanwhile; the boxes' states win.
  storage::ProgramSettings outside = Saved();
  outside.OutboundViewerOnly = false;
  Save(outside);

  // Only the host box changes, yet both are written, so the outbound value from the start state
  // comes back.
  s->settings.host_viewer_only = true;
  onViewOnlyChanged(s->settings);
  EXPECT_TRUE(Saved().HostViewerOnly);
  EXPECT_TRUE(Saved().OutboundViewerOnly);
}

// The video box starts from the file (on with VP8 when the file says nothing) and each change
// writes the box and the codec, keeping what else the file holds.
TEST_F(SettingsTabTest, TheVideoBoxAndCodecStartFromTheFileAndSaveTheirChanges) {
  auto s = NewState();
  buildSettingsTabOf(*s, Saved());
  EXPECT_TRUE(s->settings.video_stream);
  EXPECT_EQ(s->settings.video_codec, "vp8");

  // Another field changed in the file must survive the video save.
  storage::ProgramSettings outside = Saved();
  outside.HostViewerOnly = true;
  Save(outside);
  s->settings.video_stream = false;
  onVideoChanged(s->settings);
  EXPECT_FALSE(Saved().VideoStream);
  EXPECT_TRUE(Saved().HostViewerOnly);

  s->settings.video_stream = true;
  s->settings.video_codec = kVideoCodecOptions[1].codec;
  onVideoChanged(s->settings);
  EXPECT_TRUE(Saved().VideoStream);
  EXPECT_EQ(Saved().VideoCodec, "vp9");

  // A fresh build from the file shows the saved choices.
  auto again = NewState();
  buildSettingsTabOf(*again, Saved());
  EXPECT_TRUE(again->settings.video_stream);
  EXPECT_EQ(again->settings.video_codec, "vp9");
}

}  // namespace
}  // namespace ui
