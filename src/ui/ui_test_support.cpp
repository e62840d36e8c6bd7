/*
 * Implements the fixtures declared in the header. WindowStateTest points the executable path and
 * XDG_CONFIG_HOME into a temporary folder, creates a Dear ImGui context and opens the process UI
 * queue; TearDown undoes these steps in reverse order. HeadlessFrameTest adds fonts and a display
 * so frames can be built, and WriteCounter counts finished writes on one file through inotify.
 */
#include "ui/ui_test_support.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>

#include "base/files.h"
#include "base/paths.h"
#include "config/config.h"
#include "storage/program_settings.h"
#include "ui/fonts.h"
#include "ui/ui_thread.h"

namespace ui::testing {

void WindowStateTest::SetUp() {
  ASSERT_TRUE(base::MkdirAll(AppDir(), 0755));
  base::testing::OverrideExecutablePath(base::JoinPath(AppDir(), "velmira"));
  // The previous value is saved so TearDown can restore it, or unset the variable if there was
  // none.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) saved_xdg_ = xdg;
  setenv("XDG_CONFIG_HOME", dir_.File("xdg").c_str(), 1);
  imgui_ = ImGui::CreateContext();
  // The wake is a no-op: tests drain the queue by hand through RunPosted.
  ProcessUiQueue().Open([] {});
}

void WindowStateTest::TearDown() {
  // Closing first drops any queued work and releases PostAndWait callers before the context is
  // destroyed.
  ProcessUiQueue().Close();
  ImGui::DestroyContext(imgui_);
  if (saved_xdg_) {
    setenv("XDG_CONFIG_HOME", saved_xdg_->c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  base::testing::OverrideExecutablePath(std::nullopt);
}

std::unique_ptr<MainWindowState> WindowStateTest::NewState() {
  auto cfg = config::LoadOrCreate(config::ConfigPath());
  // A failed load fails the test but still builds a state, falling back to a default AppConfig.
  EXPECT_TRUE(cfg) << cfg.error().message();
  WindowServices services;
  services.set_clipboard = [this](const std::string& text) { clipboard_.push_back(text); };
  services.set_full_screen = [this](bool on) { full_screen_calls_.push_back(on); };
  services.pick_file = [this](std::function<void(PickResult)> done) {
    ++picks_;
    done(next_pick_);
  };
  // Background tasks run synchronously, so their results are ready when the posting call returns.
  services.run_in_background = [](std::function<void()> task) { task(); };
  storage::ProgramSettings first =
      storage::LoadProgramSettings().value_or(storage::DefaultProgramSettings());
  return newMainWindowState(app_, cfg ? *cfg : config::AppConfig{}, first, std::move(services));
}

size_t WindowStateTest::RunPosted() {
  return ProcessUiQueue().RunPending();
}

void HeadlessFrameTest::SetUp() {
  WindowStateTest::SetUp();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(980, 660);
  io.DeltaTime = 1.0f / 60;
  SetProgramFonts(LoadFonts(io.Fonts, 1));
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // This call builds the font atlas, which Dear ImGui's NewFrame needs; the returned pixels are
  // not used.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

void HeadlessFrameTest::TearDown() {
  SetProgramFonts(Fonts{});
  WindowStateTest::TearDown();
}

void HeadlessFrameTest::Frame(const std::function<void()>& draw) {
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin("##test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  draw();
  ImGui::End();
  // EndFrame without Render: widgets are laid out but nothing is drawn.
  ImGui::EndFrame();
}

WriteCounter::WriteCounter(const std::string& file) : name_(base::BaseName(file)) {
  // Non-blocking, so Count's read returns once no events are pending instead of waiting.
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // The folder is watched rather than the file, so a file replaced by rename (IN_MOVED_TO) is
  // counted as well as one closed after writing.
  inotify_add_watch(fd_, base::DirName(file).c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
}

WriteCounter::~WriteCounter() {
  if (fd_ >= 0) close(fd_);
}

int WriteCounter::Count() {
  alignas(inotify_event) char buf[8192];
  for (;;) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    // Events are packed one after another: a fixed header followed by len bytes of name, so the
    // pointer advances by both. Events without a name are skipped, and count_ keeps growing across
    // calls.
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      if (ev->len > 0 && name_ == ev->name) ++count_;
      p += sizeof(inotify_event) + ev->len;
    }
  }
  return count_;
}

}  // namespace ui::testing
