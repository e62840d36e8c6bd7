#include "ui/main_window.h"

#include <GLFW/glfw3.h>

#include "base/log.h"
#include "config/config.h"
#include "ui/gl_window.h"
#include "ui/main_frame.h"
#include "ui/settings_access.h"
#include "ui/ui_thread.h"

namespace ui {
namespace {

// Frames drawn after each wake-up before the loop sleeps again: Dear ImGui needs a frame or two
// to settle hover and layout after an event.
constexpr int kSettleFrames = 3;

// Accepts posts for the window's life and closes the queue on every way out, so nothing posted
// later runs against a dead window and every PostAndWait caller is released.
class OpenQueue {
 public:
  explicit OpenQueue(UiQueue& queue) : queue_(queue) {
    queue_.Open([] { glfwPostEmptyEvent(); });
  }
  ~OpenQueue() { queue_.Close(); }
  OpenQueue(const OpenQueue&) = delete;
  OpenQueue& operator=(const OpenQueue&) = delete;

 private:
  UiQueue& queue_;
};

void SetWindowIcon(GlWindow& window, const StaticResource& icon) {
  auto pixels = DecodeIcon(icon.content);
  if (!pixels) {
    base::Log("иконка окна не установлена:", pixels.error());
    return;
  }
  window.SetIcon(*pixels);
}

void RunEventLoop(GlWindow& window, MainFrame& frame, UiQueue& queue) {
  int frames_left = kSettleFrames;
  while (!window.ShouldClose()) {
    if (frames_left > 0) {
      window.PollEvents();
    } else {
      window.WaitEvents(ImGui::GetIO().WantTextInput);
      frames_left = kSettleFrames;
    }
    if (queue.RunPending() > 0) frames_left = kSettleFrames;
    window.BeginFrame();
    frame.Draw();
    window.EndFrame(frame.Background());
    --frames_left;
  }
}

}  // namespace

base::Status RunAppWith(App& app) {
  AssertUiThread();
  auto cfg = config::LoadOrCreate(config::ConfigPath());
  if (!cfg) return base::Fail(base::Wrap("конфиг: ", cfg.error()));
  base::Log("конфиг загружен, peerId=", cfg->PeerID);
  storage::ProgramSettings settings = loadSettingsOrDefault();
  base::Log("настройки загружены, theme=", settings.ThemeID);

  auto window = GlWindow::Open({kWindowTitle, kWindowWidth, kWindowHeight, app.ID()});
  if (!window) return {};
  OpenQueue queue_open(ProcessUiQueue());
  MainFrame frame(window->fonts());
  if (app.Icon()) SetWindowIcon(*window, *app.Icon());

  base::Log("показываем окно");
  window->Show();
  RunEventLoop(*window, frame, ProcessUiQueue());
  base::Log("окно закрыто");
  return {};
}

}  // namespace ui
