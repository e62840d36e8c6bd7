// The remote view under a 1920 × 1080 stream at 10 frames per second.
//
// Builds the complete main window (both tabs, the recent strip, the remote view; data files in a
// scratch folder) and runs the same loop as the program: sleep until an event or a post, run the
// posted work, draw. A feeder thread offers JPEG frames of a busy desktop through the view's
// UpdateJPEG, as the session does. Printed, as medians, 95th percentiles and maxima:
//  - TurboJPEG decoding per frame, on the view's decoding task;
//  - the texture upload per shown frame, on the UI thread (with glFinish, so the copy is counted);
//  - the UI thread's time per loop turn that showed a new picture, split into the posted work
//    (the display task with its upload), building the frame (Dear ImGui and our drawing code) and
//    rendering and swapping it (the OpenGL driver's work: under Xvfb a software rasteriser);
// for the normal window and for full screen, each also without a stream as the baseline (the
// loop woken ten times a second by an empty post).
// Needs a display: DISPLAY=:57 build/bench/ui_remote_view_bench
#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "base/paths.h"
#include "config/config.h"
#include "screen/jpeg.h"
#include "ui/gl_window.h"
#include "ui/main_frame.h"
#include "ui/main_window.h"
#include "ui/screen_view.h"
#include "ui/settings_access.h"
#include "ui/ui_thread.h"
#include "ui/window_state.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kFps = 10;
constexpr auto kRun = 6s;

// Samples in milliseconds, shared between threads.
class Samples {
 public:
  void Add(Clock::duration d) {
    std::lock_guard lock(mu_);
    ms_.push_back(std::chrono::duration<double, std::milli>(d).count());
  }
  void Print(const char* what) {
    std::lock_guard lock(mu_);
    if (ms_.empty()) {
      std::printf("%-44s no samples\n", what);
      return;
    }
    std::sort(ms_.begin(), ms_.end());
    std::printf("%-44s median %6.2f ms  p95 %6.2f ms  max %6.2f ms  (%zu)\n", what,
                ms_[ms_.size() / 2], ms_[ms_.size() * 95 / 100], ms_.back(), ms_.size());
  }
  void Clear() {
    std::lock_guard lock(mu_);
    ms_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<double> ms_;
};

Samples decode_ms, upload_ms, posted_ms, build_ms, render_ms, turn_ms;

// A busy desktop: a gradient, window frames and lines of small glyph-like marks, shifted per frame
// like a scrolling document.
std::string DesktopFrame(int n) {
  screen::RGBAImage img(kWidth, kHeight);
  std::mt19937 rng(7);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = img.PixAt(x, y);
      p[0] = uint8_t(40 + x * 60 / kWidth);
      p[1] = uint8_t(70 + y * 80 / kHeight);
      p[2] = uint8_t(140);
      p[3] = 255;
    }
  }
  for (int w = 0; w < 4; ++w) {
    int x0 = 100 + w * 420, y0 = 80 + w * 90, x1 = x0 + 800, y1 = y0 + 700;
    for (int y = y0; y < std::min(y1, kHeight); ++y) {
      for (int x = x0; x < std::min(x1, kWidth); ++x) {
        uint8_t* p = img.PixAt(x, y);
        bool bar = y < y0 + 28;
        p[0] = p[1] = p[2] = bar ? 60 : 250;
      }
    }
    for (int line = y0 + 40 + (n * 3) % 18; line + 10 < std::min(y1, kHeight); line += 18) {
      for (int x = x0 + 12; x + 6 < std::min(x1, kWidth) - 12; x += 7) {
        if (rng() % 5 == 0) continue;
        int h = 6 + int(rng() % 5);
        for (int y = line; y < line + h; ++y) {
          for (int dx = 0; dx < 5; ++dx) {
            if (rng() % 3 == 0)
              img.PixAt(x + dx, y)[0] = img.PixAt(x + dx, y)[1] = img.PixAt(x + dx, y)[2] = 20;
          }
        }
      }
    }
  }
  return *screen::EncodeJPEG(img, 75);
}

// Times every upload of the wrapped texture on the UI thread.
class TimedTexture : public ui::PictureTexture {
 public:
  TimedTexture() : inner_(ui::NewGlPictureTexture()) {}
  void Upload(const screen::RGBAImage& img) override {
    auto start = Clock::now();
    inner_->Upload(img);
    glFinish();
    upload_ms.Add(Clock::now() - start);
  }
  ImTextureID Id() const override { return inner_->Id(); }

 private:
  std::unique_ptr<ui::PictureTexture> inner_;
};

// Offers a frame (or, for the baseline, only wakes the loop) ten times a second.
void Feed(ui::ScreenView& view, const std::vector<std::string>* frames, std::atomic<bool>& stop,
          std::atomic<int>& offered) {
  auto next = Clock::now();
  for (size_t i = 0; !stop; ++i) {
    if (frames != nullptr) {
      view.UpdateJPEG((*frames)[i % frames->size()]);
    } else {
      ui::Post([] {});
    }
    ++offered;
    next += std::chrono::milliseconds(1000 / kFps);
    std::this_thread::sleep_until(next);
  }
}

void Run(ui::GlWindow& window, ui::MainFrame& frame, ui::ScreenView& view, const char* label,
         const std::vector<std::string>* frames) {
  for (Samples* s : {&decode_ms, &upload_ms, &posted_ms, &build_ms, &render_ms, &turn_ms}) {
    s->Clear();
  }
  std::atomic<bool> stop{false};
  std::atomic<int> offered{0};
  uint64_t shown_before = view.rd().PicturesShown();
  std::thread feeder(Feed, std::ref(view), frames, std::ref(stop), std::ref(offered));
  auto end = Clock::now() + kRun;
  while (Clock::now() < end) {
    window.WaitEvents(false);
    uint64_t shown = view.rd().PicturesShown();
    auto t0 = Clock::now();
    size_t ran = ui::ProcessUiQueue().RunPending();
    auto t1 = Clock::now();
    window.BeginFrame();
    frame.Draw();
    auto t2 = Clock::now();
    window.EndFrame(frame.Background());
    auto t3 = Clock::now();
    // Turns that showed a picture (the stream) or ran the waking post (the baseline).
    bool counted = frames != nullptr ? view.rd().PicturesShown() != shown : ran > 0;
    if (!counted) continue;
    posted_ms.Add(t1 - t0);
    build_ms.Add(t2 - t1);
    render_ms.Add(t3 - t2);
    turn_ms.Add(t3 - t0);
  }
  stop = true;
  feeder.join();
  std::printf("\n%s: %d wake-ups, %llu pictures shown\n", label, offered.load(),
              static_cast<unsigned long long>(view.rd().PicturesShown() - shown_before));
  if (frames != nullptr) {
    decode_ms.Print("decode 1920x1080 (decoding task)");
    upload_ms.Print("texture upload (UI thread)");
  }
  posted_ms.Print("UI: posted work (display task)");
  build_ms.Print("UI: building the frame");
  render_ms.Print("UI: render + swap (driver)");
  turn_ms.Print("UI: whole turn");
}

}  // namespace

int main() {
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "needs a display (DISPLAY=:N)\n");
    return 2;
  }
  auto scratch = std::filesystem::temp_directory_path() / "velmira_view_bench";
  std::filesystem::create_directories(scratch);
  base::testing::OverrideExecutablePath((scratch / "velmira").string());
  std::printf("encoding the test frames...\n");
  std::vector<std::string> frames;
  for (int i = 0; i < 6; ++i) frames.push_back(DesktopFrame(i));
  std::printf("frame size %.0f KB (JPEG q75)\n", double(frames[0].size()) / 1024);

  auto cfg = config::LoadOrCreate(config::ConfigPath());
  if (!cfg) return 1;
  auto window = ui::GlWindow::Open({"bench", ui::kWindowWidth, ui::kWindowHeight, "bench"});
  if (!window) return 1;
  ui::ProcessUiQueue().Open([] { glfwPostEmptyEvent(); });
  ui::App app("ru.velmira.bench");
  app.SetContentScale(window->content_scale());
  ui::WindowServices services;
  services.set_full_screen = [&](bool on) { window->SetFullScreen(on); };
  auto state = ui::newMainWindowState(app, *cfg, ui::loadSettingsOrDefault(), services);
  ui::buildSettingsTabOf(*state, ui::loadSettingsOrDefault());
  {
    ui::ScreenView view([] { return std::make_unique<TimedTexture>(); },
                        [](std::string_view jpeg) {
                          auto start = Clock::now();
                          auto img = ui::DecodeRemoteJPEG(jpeg);
                          decode_ms.Add(Clock::now() - start);
                          return img;
                        });
    state->remote_view = &view;
    ui::MainFrame frame(*state);
    window->Show();
    std::printf("renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    Run(*window, frame, view, "main window (980x660), no stream", nullptr);
    Run(*window, frame, view, "main window (980x660), 1920x1080 at 10 fps", &frames);
    ui::enterFullScreen(*state);
    Run(*window, frame, view, "full screen, no stream", nullptr);
    Run(*window, frame, view, "full screen, 1920x1080 at 10 fps", &frames);
    view.Stop();
  }
  ui::ProcessUiQueue().Close();
  window.reset();
  std::filesystem::remove_all(scratch);
  return 0;
}
