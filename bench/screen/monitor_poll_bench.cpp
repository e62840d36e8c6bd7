// What the host's look at its monitors costs (every 2 s per viewer that chose monitors): the
// capturer's monitor list on a private Xvfb of two RandR monitors, in the steady state (the list
// kept between calls) and right after a change of layout (a RandR event: asked from the server).
//
//   taskset -c 0 ./build/bin/screen_monitor_poll_bench [calls]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop_scene.h"  // timing helpers
#include "screen/capture_x11.h"
#include "x11/xvfb.h"

extern char** environ;

namespace {

// Runs xrandr on `display` with `args`; true when it ended with status 0.
bool Xrandr(const std::string& display, std::vector<std::string> args) {
  args.insert(args.begin(), "xrandr");
  args.insert(args.begin() + 1, {"-display", display});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xrandr", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
  testsupport::Xvfb xvfb(testsupport::Xvfb::Options{3200, 1200});
  const std::string& d = xvfb.display();
  if (!Xrandr(d, {"--setmonitor", "*LEFT", "1600/400x1200/300+0+0", "screen"}) ||
      !Xrandr(d, {"--setmonitor", "RIGHT", "1600/400x1200/300+1600+0", "none"})) {
    std::fprintf(stderr, "xrandr --setmonitor failed\n");
    return 1;
  }
  auto capturer = screen::NewX11Capturer(d);
  if (capturer->Monitors().size() != 2) {
    std::fprintf(stderr, "expected two monitors, got %zu\n", capturer->Monitors().size());
    return 1;
  }
  std::printf("monitor list of %s, %d calls 2 ms apart\n", d.c_str(), calls);
  // Over several seconds, so the once-a-second renewal of the kept list is in the figures.
  std::vector<double> kept;
  double cpu0 = benchsupport::NowMs(CLOCK_THREAD_CPUTIME_ID);
  for (int i = 0; i < calls; ++i) {
    double t0 = benchsupport::NowMs(CLOCK_MONOTONIC);
    (void)capturer->Monitors();
    kept.push_back(benchsupport::NowMs(CLOCK_MONOTONIC) - t0);
    usleep(2000);
  }
  double cpu = (benchsupport::NowMs(CLOCK_THREAD_CPUTIME_ID) - cpu0) / calls;
  std::sort(kept.begin(), kept.end());
  std::printf("%-24s median %.4f ms, p99 %.4f ms, max %.4f ms, CPU %.4f ms per call\n", "kept list",
              kept[kept.size() / 2], kept[kept.size() * 99 / 100], kept.back(), cpu);
  // Each call after a change (the right monitor removed or put back): the list asked again.
  bool wide = true;
  auto changed = [&] {
    wide = !wide;
    (void)(wide ? Xrandr(d, {"--setmonitor", "RIGHT", "1600/400x1200/300+1600+0", "none"})
                : Xrandr(d, {"--delmonitor", "RIGHT"}));
  };
  std::vector<double> after;
  int unseen = 0;  // changes the first call after them did not show yet (no event by then)
  for (int i = 0; i < 50; ++i) {
    changed();
    double t0 = benchsupport::NowMs(CLOCK_MONOTONIC);
    auto list = capturer->Monitors();
    after.push_back(benchsupport::NowMs(CLOCK_MONOTONIC) - t0);
    if (list.size() != (wide ? 2u : 1u)) ++unseen;
  }
  std::sort(after.begin(), after.end());
  std::printf("%-24s median %.4f ms, max %.4f ms (50 changes, %d not seen by the first call)\n",
              "after a layout change", after[after.size() / 2], after.back(), unseen);
  return 0;
}
