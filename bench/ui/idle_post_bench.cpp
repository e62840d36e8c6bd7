// The window's cost at rest and the delay of handing work to the UI thread.
//
// Opens the real, complete window (both tabs, all panels; config.json and the settings go to a
// scratch folder), lets it settle, then prints:
//  - the process's CPU use while the window sits idle for five seconds;
//  - the round trip of PostAndWait from a background thread to the sleeping event loop and back;
//  - the CPU cost of one wake-up (the settle frames the loop draws after any event or post).
// Needs a display: DISPLAY=:57 build/bench/ui_idle_post_bench
#include <GLFW/glfw3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/paths.h"
#include "ui/main_window.h"
#include "ui/ui_thread.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void Measure() {
  while (!ui::Post([] {})) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(2s);  // start-up frames and font upload are done

  double cpu0 = CpuSeconds();
  auto t0 = Clock::now();
  std::this_thread::sleep_for(5s);
  double cpu = CpuSeconds() - cpu0;
  double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("idle window: %.2f %% of one core over %.1f s\n", 100 * cpu / wall, wall);

  std::vector<double> micros;
  for (int i = 0; i < 200; ++i) {
    auto start = Clock::now();
    ui::PostAndWait([] {});
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    std::this_thread::sleep_for(50ms);  // the loop draws its settle frames and sleeps again
  }
  std::sort(micros.begin(), micros.end());
  std::printf("PostAndWait round trip to the sleeping loop: median %.0f us, p99 %.0f us\n",
              micros[micros.size() / 2], micros[micros.size() * 99 / 100]);

  // Each post wakes the loop, which then draws its settle frames of the full window.
  constexpr int kWakes = 100;
  double wake_cpu0 = CpuSeconds();
  for (int i = 0; i < kWakes; ++i) {
    ui::Post([] {});
    std::this_thread::sleep_for(100ms);  // long enough for the loop to draw and sleep again
  }
  double per_wake_ms = 1000 * (CpuSeconds() - wake_cpu0) / kWakes;
  std::printf("one wake-up of the full window (settle frames drawn): %.2f ms of CPU\n",
              per_wake_ms);
  ui::Post([] { glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE); });
}

}  // namespace

int main() {
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "needs a display (DISPLAY=:N)\n");
    return 2;
  }
  auto scratch = std::filesystem::temp_directory_path() / "velmira_ui_bench";
  std::filesystem::create_directories(scratch);
  base::testing::OverrideExecutablePath((scratch / "velmira").string());
  std::thread measurer(Measure);
  ui::App app("ru.velmira.bench");
  base::Runtime runtime;
  auto result = ui::RunAppWith(app, runtime, ui::NoSession);  // the full window, without a session
  measurer.join();
  std::filesystem::remove_all(scratch);
  return result ? 0 : 1;
}
