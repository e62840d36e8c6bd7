// The tab "Настройки": theme, stream mode, view-only switches, the video between two copies and
// where the data lives. Every
// control saves its change at once; the settings file is the only store. UI thread.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "storage/program_settings.h"

namespace ui {

class App;

struct StreamModeOption {
  const char* text;
  const char* mode;
};
inline constexpr std::array<StreamModeOption, 3> kStreamModeOptions = {{
    {"Обычный — чёткая картинка", "jpeg"},
    {"Экономный трафик — только изменившиеся части экрана", "tiles"},
    {"Медленный интернет — ниже качество и частота кадров", "video"},
}};
inline constexpr char kHostViewOnlyText[] =
    "Когда подключаются ко мне — только смотреть, без управления";
inline constexpr char kOutboundViewOnlyText[] = "Когда я подключаюсь к другому — только смотреть";
inline constexpr char kVideoStreamText[] = "Видеопоток между копиями Вельмиры";
struct VideoCodecOption {
  const char* text;
  const char* codec;
};
inline constexpr std::array<VideoCodecOption, 2> kVideoCodecOptions = {{
    {"VP8 — меньше нагрузка на процессор", "vp8"},
    {"VP9 — чуть меньше трафика, больше нагрузка", "vp9"},
}};
inline constexpr char kSharedClipboardText[] = "Общий буфер обмена";
inline constexpr char kSharedClipboardHint[] =
    "Скопированный текст появляется на другом компьютере (только с копиями Вельмиры, при "
    "управлении; у того, к кому подключаются, решает его настройка).";

struct SettingsTab {
  App* app = nullptr;
  std::function<void(std::string)> set_status;

  std::string theme_choice;   // the Russian name shown in the select
  std::string stream_choice;  // the option text chosen, empty when none is
  bool host_viewer_only = false;
  bool outbound_viewer_only = false;
  bool video_stream = true;
  std::string video_codec = "vp8";  // the codec of the option chosen
  bool shared_clipboard = true;
  std::string mode_line;  // "Выбрано: …"
  std::string data_text;  // built once
};

// Builds the tab from the settings loaded at start. Its initial radio selection runs the stream
// mode handler once (a save with the same mode); the check boxes and the theme select start from
// `start` without saving.
SettingsTab buildSettingsTab(const storage::ProgramSettings& start, App& app,
                             std::function<void(std::string)> set_status,
                             const std::string& config_dir);

void refreshModeLine(SettingsTab& t);
void onThemeChanged(SettingsTab& t, const std::string& name);
void onStreamModeChanged(SettingsTab& t, const std::string& option_text);
// Either check box changed (their states are already in `t`).
void onViewOnlyChanged(SettingsTab& t);
// The video check box or its codec changed (their states are already in `t`).
void onVideoChanged(SettingsTab& t);
// «Общий буфер обмена» changed (its state is already in `t`).
void onSharedClipboardChanged(SettingsTab& t);

// Draws the tab's content filling the available region.
void drawSettingsTab(SettingsTab& t);

}  // namespace ui
