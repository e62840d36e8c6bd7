// The program's one GLFW window, its OpenGL context and the Dear ImGui context drawn into it.
//
// UI thread only (the process's main thread). One GlWindow at a time: it owns GLFW's library state
// and the current Dear ImGui context from Open until it is destroyed.
#pragma once

#include <imgui.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/fonts.h"
#include "ui/icon_image.h"

struct GLFWwindow;

namespace ui {

// One OpenGL context kind the window tries, best first.
struct GlProfile {
  const char* name;  // for the log: "3.3 core"
  int major;
  int minor;
  bool core;
  const char* glsl_version;  // for the OpenGL 3 renderer; nullptr selects the OpenGL 2 renderer
};
// 3.3 core, then 3.0, then 2.1 (fixed-function renderer).
std::span<const GlProfile> GlProfiles();

struct WindowPos {
  int x = 0;
  int y = 0;
  bool operator==(const WindowPos&) const = default;
};
// The top-left corner that centres a window of `w`×`h` in a monitor's work area; a window larger
// than the area starts at the area's corner, so its title bar stays reachable.
WindowPos CenteredPosition(int area_x, int area_y, int area_w, int area_h, int w, int h);

class GlWindow {
 public:
  struct Options {
    std::string title;
    int width = 0;
    int height = 0;
    std::string app_id;  // X11 window class
  };

  // Creates the window hidden and centred on the primary monitor, with the best OpenGL context
  // of GlProfiles, Dear ImGui and the program's fonts. Returns null when there is no display or
  // no usable OpenGL; the reason (GLFW's own error text) is in the log by then.
  static std::unique_ptr<GlWindow> Open(const Options& options);
  ~GlWindow();
  GlWindow(const GlWindow&) = delete;
  GlWindow& operator=(const GlWindow&) = delete;

  void SetIcon(const IconPixels& icon);
  void Show();
  // Switches between full screen on the window's monitor and the windowed size and place it had
  // before.
  void SetFullScreen(bool on);
  void SetClipboardText(const std::string& text);
  // The clipboard's text; nothing when it holds none (empty, or not text).
  std::optional<std::string> ClipboardText();
  // Called for every key event GLFW reports (after Dear ImGui has seen it), so a key that goes
  // down and up within one frame is not lost. `key`, `action`, `mods` as GLFW gives them.
  void SetKeyListener(std::function<void(int key, int action, int mods)> listener);
  // Called for every character GLFW reports (after Dear ImGui has queued it), with its Unicode
  // code point.
  void SetCharListener(std::function<void(unsigned codepoint)> listener);
  // Files dropped onto the window (their paths), with the pointer's place in window coordinates.
  // On the UI thread, while events are processed.
  void SetDropListener(
      std::function<void(std::vector<std::string> paths, double x, double y)> listener);
  bool ShouldClose() const;
  // Takes pending window-system events without waiting.
  void PollEvents();
  // Sleeps until an event or a post arrives; with `text_input_active`, at most about half a
  // second, so an edited field's cursor keeps blinking.
  void WaitEvents(bool text_input_active);

  void BeginFrame();
  void EndFrame(const ImVec4& clear_colour);

  const Fonts& fonts() const { return fonts_; }
  // Pixels per toolkit unit.
  float content_scale() const { return scale_; }
  GLFWwindow* handle() const { return window_.get(); }

 private:
  struct GlfwLibrary;
  struct WindowDeleter {
    void operator()(GLFWwindow* w) const;
  };
  struct ImGuiContextDeleter {
    void operator()(ImGuiContext* c) const;
  };

  GlWindow() = default;
  bool CreateWithContext(const Options& options);
  bool StartRenderer(const GlProfile& profile);
  void StopRenderer();

  // Declared in construction order; destroyed in reverse.
  std::unique_ptr<GlfwLibrary> glfw_;
  std::unique_ptr<GLFWwindow, WindowDeleter> window_;
  std::unique_ptr<ImGuiContext, ImGuiContextDeleter> imgui_;
  bool platform_started_ = false;
  const GlProfile* renderer_ = nullptr;  // the renderer started, or null
  Fonts fonts_;
  float scale_ = 1;
  std::function<void(int, int, int)> key_listener_;
  std::function<void(unsigned)> char_listener_;
  std::function<void(std::vector<std::string> paths, double x, double y)> drop_listener_;
  int windowed_x_ = 0, windowed_y_ = 0, windowed_w_ = 0, windowed_h_ = 0;
};

}  // namespace ui
