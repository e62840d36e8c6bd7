// The GUI application object: what the program entry hands to RunAppWith.
//
// Created once on the main thread before RunAppWith and kept alive until it returns. Not
// synchronised: only the UI thread reads or changes it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace ui {

class softTheme;

// A named block of bytes compiled into the program. The bytes are static: the span stays valid for
// the life of the process.
struct StaticResource {
  std::string name;
  std::span<const unsigned char> content;
};

class App {
 public:
  // `id` is the reverse-domain application identifier; on X11 it becomes the window's class, so
  // the desktop groups and matches the program's windows by it.
  explicit App(std::string id) : id_(std::move(id)) {}

  const std::string& ID() const { return id_; }

  // The application icon, also used as the window icon. Expected to be a PNG.
  void SetIcon(StaticResource icon) { icon_ = std::move(icon); }
  const std::optional<StaticResource>& Icon() const { return icon_; }

  // The theme the window is drawn with (ApplyAppTheme installs it; null before the first). Its
  // palette is the one in force: the window hands it to its own pieces each frame.
  void SetTheme(std::shared_ptr<const softTheme> theme) { theme_ = std::move(theme); }
  const std::shared_ptr<const softTheme>& Theme() const { return theme_; }

  // Pixels per toolkit unit of the window's monitor; theme sizes are multiplied by it. 1 until
  // the window is open.
  void SetContentScale(float scale) { scale_ = scale > 0 ? scale : 1; }
  float ContentScale() const { return scale_; }

 private:
  std::string id_;
  std::optional<StaticResource> icon_;
  std::shared_ptr<const softTheme> theme_;
  float scale_ = 1;
};

}  // namespace ui
