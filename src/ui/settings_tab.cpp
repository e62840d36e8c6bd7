/*
 * Builds the settings tab, draws it each frame and saves every change at once. The controls write
 * their new state into the SettingsTab before calling its on…Changed handler. Each handler reloads
 * the settings file, changes only its own fields and writes the whole file back, ignoring a failed
 * save, so fields the tab does not show survive. UI thread only.
 */
#include "ui/settings_tab.h"

#include <imgui.h>

#include "ui/layout_panels.h"
#include "ui/settings_access.h"
#include "ui/theme.h"
#include "ui/ui_thread.h"

namespace ui {
namespace {

constexpr char kThemeHint[] =
    "Мягкие тона без резкого контраста. Светлая и тёмная — базовые схемы.";
constexpr char kModesHint[] =
    "Эти режимы действуют, когда к вам подключаются. Если вы сами подключаетесь к другому ПК — "
    "режим выбирают там. Не кладите папку программы в OneDrive: настройки с разных компьютеров "
    "смешаются.";

// Builds the text of the data section; the caller stores it once, so the version and folder shown
// are those passed at build time.
std::string DataText(int version, const std::string& config_dir) {
  return "Файлы программы хранятся рядом с ней на этом компьютере:\n"
         "• config.json — ваш номер и адрес сервера\n"
         "• recent_peers.json — недавние компьютеры\n"
         "• app_settings.json — настройки\n"
         "• previews — миниатюры экранов\n\n"
         "Версия схемы: " +
         std::to_string(version) + "\nПапка: " + config_dir;
}

// Matches the exact option text and returns a pointer into the static option array, or null for an
// empty or unknown text, which onStreamModeChanged reads as a cleared selection.
const StreamModeOption* FindOption(const std::string& text) {
  for (const StreamModeOption& o : kStreamModeOptions) {
    if (text == o.text) return &o;
  }
  return nullptr;
}

// The select is as wide as the region allows, up to px(320); choosing the name already selected
// saves nothing, and SetItemDefaultFocus focuses the current theme when the list opens.
void DrawThemeSelect(SettingsTab& t) {
  ImGui::SetNextItemWidth(std::min(ImGui::GetContentRegionAvail().x, px(320)));
  // BeginCombo returns false while the list is closed, and EndCombo must then not be called, hence
  // the early return.
  if (!ImGui::BeginCombo("##theme", t.theme_choice.c_str(), ImGuiComboFlags_HeightLargest)) return;
  for (const std::string& name : ThemeNamesRU()) {
    bool selected = name == t.theme_choice;
    if (ImGui::Selectable(name.c_str(), selected) && !selected) {
      t.theme_choice = name;
      onThemeChanged(t, name);
    }
    if (selected) ImGui::SetItemDefaultFocus();
  }
  ImGui::EndCombo();
}

void DrawStreamModes(SettingsTab& t) {
  for (const StreamModeOption& o : kStreamModeOptions) {
    bool selected = t.stream_choice == o.text;
    if (ImGui::RadioButton(o.text, selected)) {
      // No choice is required: pressing the chosen option clears the selection.
      t.stream_choice = selected ? "" : o.text;
      // With an empty choice the handler returns before saving, so the saved mode and the mode
      // line stay as they were.
      onStreamModeChanged(t, t.stream_choice);
    }
  }
}

constexpr char kVideoHint[] =
    "Когда на другом компьютере тоже Вельмира, экран идёт видеопотоком: плавнее и быстрее на "
    "медленном канале. С другими программами картинка идёт кадрами, как раньше. Кодек выбирает "
    "тот, к кому подключаются.";

void DrawVideo(SettingsTab& t) {
  // Checkbox has already flipped video_stream when it returns true, so the handler saves the new
  // state.
  if (ImGui::Checkbox(kVideoStreamText, &t.video_stream)) onVideoChanged(t);
  // The codec choices stay visible but inactive while video is off; BeginDisabled and EndDisabled
  // run on every call, so they stay paired.
  ImGui::BeginDisabled(!t.video_stream);
  for (const VideoCodecOption& o : kVideoCodecOptions) {
    if (ImGui::RadioButton(o.text, t.video_codec == o.codec) && t.video_codec != o.codec) {
      t.video_codec = o.codec;
      onVideoChanged(t);
    }
  }
  ImGui::EndDisabled();
}

void SectionSeparator() {
  vSpace(4);
  ImGui::Separator();
  vSpace(4);
}

}  // namespace

SettingsTab buildSettingsTab(const storage::ProgramSettings& start, App& app,
                             std::function<void(std::string)> set_status,
                             const std::string& config_dir) {
  AssertUiThread();
  SettingsTab t;
  t.app = &app;
  t.set_status = std::move(set_status);
  t.data_text = DataText(start.Version, config_dir);
  // The mode line reads the settings file rather than start, and the stream-mode handler below
  // refreshes it again.
  refreshModeLine(t);

  // The handler is attached before the first selection, so that selection saves once.
  const StreamModeOption* chosen = &kStreamModeOptions[0];
  // An unknown saved mode, such as "mjpeg", matches no option and leaves the first one chosen,
  // which the handler then saves as the mode.
  for (const StreamModeOption& o : kStreamModeOptions) {
    if (start.StreamMode == o.mode) chosen = &o;
  }
  t.stream_choice = chosen->text;
  onStreamModeChanged(t, t.stream_choice);

  t.host_viewer_only = start.HostViewerOnly;
  t.outbound_viewer_only = start.OutboundViewerOnly;
  t.video_stream = start.VideoStream;
  t.video_codec = storage::NormalizeVideoCodec(start.VideoCodec);
  // The box shows sharing as on while the file stores it as off, hence the inversion.
  t.shared_clipboard = !start.SharedClipboardOff;
  t.theme_choice = ThemeNameRUFromID(start.ThemeID);
  return t;
}

void refreshModeLine(SettingsTab& t) {
  AssertUiThread();
  // Reading the file each time lets a mode saved elsewhere show the next time this runs, while
  // stream_choice is left as it was.
  storage::ProgramSettings s = loadSettingsOrDefault();
  t.mode_line =
      "Выбрано: " + storage::StreamModeDescriptionRU(storage::NormalizeStreamMode(s.StreamMode));
}

void onThemeChanged(SettingsTab& t, const std::string& name) {
  AssertUiThread();
  std::string id = "aerial";
  // Looks the name up in the catalog; a name matching none keeps "aerial".
  for (const ThemePalette& p : ThemeCatalog()) {
    if (p.NameRU == name) {
      id = p.ID;
      break;
    }
  }
  storage::ProgramSettings s = loadSettingsOrDefault();
  s.ThemeID = id;
  (void)storage::SaveProgramSettings(&s);  // not reported: the theme still applies for this run
  if (t.app != nullptr) ApplyAppTheme(*t.app, id);
  if (t.set_status) t.set_status("Тема: " + name);
}

void onStreamModeChanged(SettingsTab& t, const std::string& option_text) {
  AssertUiThread();
  const StreamModeOption* o = FindOption(option_text);
  if (o == nullptr) return;  // selection cleared: the saved mode stays
  storage::ProgramSettings s = loadSettingsOrDefault();
  s.StreamMode = o->mode;
  (void)storage::SaveProgramSettings(&s);
  refreshModeLine(t);
}

void onViewOnlyChanged(SettingsTab& t) {
  AssertUiThread();
  storage::ProgramSettings s = loadSettingsOrDefault();
  // Both boxes are written whichever one changed, so the tab's states override values changed in
  // the file meanwhile.
  s.HostViewerOnly = t.host_viewer_only;
  s.OutboundViewerOnly = t.outbound_viewer_only;
  (void)storage::SaveProgramSettings(&s);
}

void onVideoChanged(SettingsTab& t) {
  AssertUiThread();
  storage::ProgramSettings s = loadSettingsOrDefault();
  s.VideoStream = t.video_stream;
  s.VideoCodec = t.video_codec;
  (void)storage::SaveProgramSettings(&s);
}

void onSharedClipboardChanged(SettingsTab& t) {
  AssertUiThread();
  storage::ProgramSettings s = loadSettingsOrDefault();
  s.SharedClipboardOff = !t.shared_clipboard;
  (void)storage::SaveProgramSettings(&s);
}

void drawSettingsTab(SettingsTab& t) {
  AssertUiThread();
  ImGui::BeginChild("##settings_scroll", ImVec2(0, 0), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PushTextWrapPos(0.0f);
  sectionTitle("Оформление");
  mutedLabel("Тема");
  DrawThemeSelect(t);
  mutedLabel(kThemeHint, true);
  SectionSeparator();

  sectionTitle("Качество картинки");
  DrawStreamModes(t);
  mutedLabel(t.mode_line, true);
  mutedLabel(kModesHint, true);
  SectionSeparator();

  sectionTitle("Видео");
  DrawVideo(t);
  mutedLabel(kVideoHint, true);
  SectionSeparator();

  sectionTitle("Безопасность");
  if (ImGui::Checkbox(kHostViewOnlyText, &t.host_viewer_only)) onViewOnlyChanged(t);
  if (ImGui::Checkbox(kOutboundViewOnlyText, &t.outbound_viewer_only)) onViewOnlyChanged(t);
  if (ImGui::Checkbox(kSharedClipboardText, &t.shared_clipboard)) onSharedClipboardChanged(t);
  mutedLabel(kSharedClipboardHint, true);
  SectionSeparator();

  sectionTitle("Где лежат данные");
  ImGui::TextUnformatted(t.data_text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::EndChild();
}

}  // namespace ui
