#include "ui/main_window.h"

#include <GLFW/glfw3.h>

#include <condition_variable>
#include <mutex>

#include "base/log.h"
#include "ui/control_dump.h"
#include "ui/gl_window.h"
#include "ui/picture_texture.h"
#include "ui/recent_monitors.h"
#include "ui/screen_view.h"
#include "ui/settings_access.h"
#include "ui/ui_thread.h"
#include "ui/window_session_ui.h"

namespace ui {
namespace {

// Frames drawn after each wake-up before the loop sleeps again: Dear ImGui needs a frame or two
// to settle hover and layout after an event.
constexpr int kSettleFrames = 3;

MainFrame* running_frame = nullptr;        // UI thread
MainWindowState* running_state = nullptr;  // UI thread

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

// The window's background tasks (file sends), run on the runtime's I/O queue; waited for before
// the session and the state go away.
class BackgroundTasks {
 public:
  explicit BackgroundTasks(base::WorkerPool& io) : io_(io) {}
  ~BackgroundTasks() { JoinAll(); }
  void Start(std::function<void()> task) {
    {
      std::lock_guard lock(mu_);
      ++running_;
    }
    bool queued = io_.Post([this, task = std::move(task)] {
      task();
      Done();
    });
    if (!queued) Done();
  }
  void JoinAll() {
    std::unique_lock lock(mu_);
    done_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  void Done() {
    std::lock_guard lock(mu_);
    --running_;
    done_.notify_all();
  }

  base::WorkerPool& io_;
  std::mutex mu_;
  std::condition_variable done_;
  int running_ = 0;  // queued or running
};

// The session from its start to its stop. Stopping happens on every way out of RunAppWith: the UI
// queue is closed first (so no session task waits for the UI thread any more), open dialogs are
// answered as dismissed, the remote view and the recent strip end their background work (the
// strip's presence polls ask the session), then the session stops and the window's background
// tasks are joined.
class SessionRun {
 public:
  SessionRun(std::unique_ptr<session::session> s, MainWindowState& state, BackgroundTasks& tasks)
      : session_(std::move(s)), state_(state), tasks_(tasks) {
    if (session_) session_->Start();
  }
  ~SessionRun() {
    ProcessUiQueue().Close();
    dismissAllDialogs(state_);
    if (state_.recent != nullptr) state_.recent->Stop();
    if (state_.remote_view != nullptr) state_.remote_view->Stop();
    if (session_) session_->Stop();
    tasks_.JoinAll();
  }
  SessionRun(const SessionRun&) = delete;
  SessionRun& operator=(const SessionRun&) = delete;

  session::session* get() const { return session_.get(); }

 private:
  std::unique_ptr<session::session> session_;
  MainWindowState& state_;
  BackgroundTasks& tasks_;
};

// Marks the window as running for the test seams while it exists.
struct RunningMark {
  RunningMark(MainFrame& f, MainWindowState& s) {
    running_frame = &f;
    running_state = &s;
  }
  ~RunningMark() {
    running_frame = nullptr;
    running_state = nullptr;
  }
};

void SetWindowIcon(GlWindow& window, const StaticResource& icon) {
  auto pixels = DecodeIcon(icon.content);
  if (!pixels) {
    base::Log("иконка окна не установлена:", pixels.error());
    return;
  }
  window.SetIcon(*pixels);
}

WindowServices ServicesOf(GlWindow& window, FilePicker& picker, BackgroundTasks& tasks) {
  WindowServices services;
  services.set_clipboard = [&window](const std::string& text) { window.SetClipboardText(text); };
  services.get_clipboard = [&window] { return window.ClipboardText(); };
  services.set_full_screen = [&window](bool on) { window.SetFullScreen(on); };
  services.pick_file = [&picker](std::function<void(PickResult)> done) {
    picker.PickFile([done = std::move(done)](PickResult result) {
      Post([done, result = std::move(result)] { done(result); });
    });
  };
  services.run_in_background = [&tasks](std::function<void()> task) {
    tasks.Start(std::move(task));
  };
  return services;
}

// `after_frame` (may be empty) runs after each frame is drawn.
void RunEventLoop(GlWindow& window, MainFrame& frame, UiQueue& queue, MainWindowState& state,
                  const std::function<void()>& after_frame) {
  int frames_left = kSettleFrames;
  while (!window.ShouldClose()) {
    if (frames_left > 0) {
      window.PollEvents();
    } else {
      // The clipboard watch needs a turn twice a second even when nothing happens.
      window.WaitEvents(ImGui::GetIO().WantTextInput || state.clipboard_watch);
      frames_left = kSettleFrames;
    }
    if (queue.RunPending() > 0) frames_left = kSettleFrames;
    pollClipboard(state);
    window.BeginFrame();
    frame.Draw();
    window.EndFrame(frame.Background());
    if (after_frame) after_frame();
    --frames_left;
  }
}

}  // namespace

std::unique_ptr<session::session> NoSession(const config::AppConfig&, session::SessionUi*) {
  return nullptr;
}

base::Status RunAppWith(App& app, base::Runtime& runtime, const SessionFactory& make_session) {
  AssertUiThread();
  auto cfg = config::LoadOrCreate(config::ConfigPath());
  if (!cfg) return base::Fail(base::Wrap("конфиг: ", cfg.error()));
  base::Log("конфиг загружен, peerId=", cfg->PeerID);
  storage::ProgramSettings settings = loadSettingsOrDefault();
  base::Log("настройки загружены, theme=", settings.ThemeID);

  auto window = GlWindow::Open({kWindowTitle, kWindowWidth, kWindowHeight, app.ID()});
  if (!window) return {};
  app.SetContentScale(window->content_scale());
  OpenQueue queue_open(ProcessUiQueue());
  BackgroundTasks tasks(runtime.io());
  auto picker = NewFilePicker(window->handle());

  // The theme first, so every piece is built in it; then the main tab's state and pieces.
  auto state = newMainWindowState(app, *cfg, settings, ServicesOf(*window, *picker, tasks));
  // The remote screen view and the recent strip; both go before the window, whose OpenGL context
  // holds their textures.
  auto view = NewScreenView(NewGlPictureTexture);
  MainWindowState* st = state.get();
  // The strip's presence queries share the program's blocking-I/O queue; the runtime outlives the
  // strip, which waits for its queries when it stops.
  auto recent = NewRecentMonitors(
      config::RecentPeersPath(), config::PreviewsDir(),
      [st](const std::string& peer_id) { onRecentSelected(*st, peer_id); }, runtime.PostIO(),
      {.textures = NewGlPictureTexture, .model = {.timers = &runtime.timers()}});
  state->remote_view = view.get();
  state->recent = recent.get();
  MainFrame frame(*state);

  WindowSessionUi session_ui(state.get());
  SessionRun run(make_session ? make_session(state->cfg, &session_ui) : nullptr, *state, tasks);
  state->session_holder = run.get();
  if (state->recent != nullptr) state->recent->SetPresenceChecker(presenceChecker(*state));

  buildSettingsTabOf(*state, settings);
  // Escape leaves full screen; every other key, and Escape outside full screen, is the remote
  // view's while it has the keyboard.
  window->SetKeyListener([&frame, st, v = view.get()](int key, int action, int mods) {
    if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS && mods == 0 && st->full_screen) {
      frame.OnEscapeKey();
      return;
    }
    v->rd().OnKeyEvent(key, action);
  });
  window->SetCharListener([v = view.get()](unsigned codepoint) { v->rd().OnCharEvent(codepoint); });
  window->SetDropListener([&frame, st](std::vector<std::string> paths, double x, double y) {
    auto picture = frame.Locate("remote_view");
    bool on_picture = picture && x >= picture->x && x < picture->x + picture->w &&
                      y >= picture->y && y < picture->y + picture->h;
    onFilesDropped(*st, std::move(paths), on_picture);
  });
  if (app.Icon()) SetWindowIcon(*window, *app.Icon());

  RunningMark mark(frame, *state);
  std::function<void()> after_frame;
  if (auto dump = std::shared_ptr<ControlDump>(ControlDump::FromEnvironment())) {
    after_frame = [dump, &frame, st, r = &recent->view(), w = window->handle()] {
      // The size the frame was laid out for, which may lag behind the window's during a resize.
      WindowPlace place;
      glfwGetWindowPos(w, &place.x, &place.y);
      place.width = int(ImGui::GetIO().DisplaySize.x);
      place.height = int(ImGui::GetIO().DisplaySize.y);
      dump->Write(frame, *st, r, place);
    };
  }
  base::Log("показываем окно");
  window->Show();
  RunEventLoop(*window, frame, ProcessUiQueue(), *state, after_frame);
  base::Log("окно закрыто");
  return {};
}

namespace testing {

std::optional<ControlRect> LocateControl(const std::string& name) {
  AssertUiThread();
  if (running_frame == nullptr) return std::nullopt;
  return running_frame->Locate(name);
}

MainWindowState* RunningWindowState() {
  AssertUiThread();
  return running_state;
}

}  // namespace testing
}  // namespace ui
