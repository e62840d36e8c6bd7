// The content of the main window: the tabs "Главная" and "Настройки" and the status line along
// the bottom. UI thread only.
#pragma once

#include <imgui.h>

#include <string>

#include "ui/fonts.h"

namespace ui {

inline constexpr char kInitialStatus[] = "Подключаемся к сети…";

class MainFrame {
 public:
  // `fonts` must outlive the frame.
  explicit MainFrame(const Fonts& fonts);

  // Replaces the status line's text (setStatus).
  void SetStatus(std::string text);
  const std::string& Status() const { return status_; }

  // Lays out one frame of the window content over the whole viewport.
  void Draw();

  // Colour the window is cleared with before drawing.
  ImVec4 Background() const;

 private:
  void DrawStatusLine();

  const Fonts& fonts_;
  std::string status_ = kInitialStatus;
};

}  // namespace ui
