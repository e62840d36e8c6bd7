// Drawing the main window each frame: the tabs "Главная" and "Настройки", the full-screen view
// and the dialogs, from the window's state; what the user does is handed to the handlers of
// window_state.h. UI thread only.
#pragma once

#include <imgui.h>

#include <map>
#include <optional>
#include <string>

#include "ui/layout_panels.h"
#include "ui/window_state.h"

namespace ui {

// A control's place on the window's content area, in pixels.
struct ControlRect {
  float x = 0, y = 0, w = 0, h = 0;
};

class MainFrame {
 public:
  // Builds the window's pieces; `state` must outlive the frame, and its application must hold a
  // theme (newMainWindowState applies the saved one). Step badges keep that theme's colours; every
  // other piece is drawn in the theme in force at each frame.
  explicit MainFrame(MainWindowState& state);

  // Lays out one frame over the whole viewport.
  void Draw();
  // The window's Escape shortcut (taken from the key events, so a quick press is not lost).
  void OnEscapeKey() { escape_pending_ = true; }

  // Colour the window is cleared with before drawing.
  ImVec4 Background() const;

  // Where control `name` was drawn in the last frame; for tests that drive the real window.
  // Names: "own_number", "own_copy", "new_code", "access_code", "code_copy", "remote_number",
  // "connect", "remember", "disconnect", "send_file", "test", "full_screen", "tab_home",
  // "tab_settings", "leave_full_screen", "remote_view", "monitor_choice" (with more than one
  // monitor of the host; its open list's items "monitor_choice_0", "monitor_choice_1" ...),
  // "centre" (the scroll area of the recent
  // strip and the remote view, the part of it on screen); and of the dialog on top,
  // "dialog_confirm", "dialog_dismiss" (when it has that button) and "dialog_password" (when it has
  // that entry).
  std::optional<ControlRect> Locate(const std::string& name) const;
  // Every control drawn in the last frame, by the names above.
  const std::map<std::string, ControlRect>& Controls() const { return rects_; }

 private:
  void DrawTabs();
  void DrawHome();
  void DrawSplit(float width);
  void DrawOwnPanel(float inner);
  void DrawConnectPanel(float inner);
  void DrawRemotePanel(float inner);
  // The choice of the host's monitors, when it has more than one.
  void DrawMonitorChoice();
  // Brings the remote view, the item just drawn, into sight in the centre area.
  void RevealRemoteView(float below);
  void DrawStatusRow();
  void DrawFullScreen();
  void DrawDialogs(size_t level);
  void Record(const char* name);

  MainWindowState& s_;
  Panel tip_;
  StepHeader step1_, step2_;
  AccentBar number_bar_, code_bar_;
  Panel own_panel_, connect_panel_, recent_panel_, remote_panel_;
  StatusDot dot_;

  float split_fraction_ = 0.4f;
  float split_height_ = 0;
  bool settings_selected_ = false;
  bool escape_pending_ = false;
  uint64_t access_code_seen_ = 0, remote_number_seen_ = 0;
  std::map<uint64_t, uint64_t> password_seen_;
  std::vector<std::pair<uint64_t, bool>> answers_;
  std::map<std::string, ControlRect> rects_;
};

}  // namespace ui
