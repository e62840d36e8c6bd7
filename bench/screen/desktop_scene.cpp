/*
 * Builds the synthetic 1920 × 1080 desktop the screen benchmarks show and times their steps.
 * DesktopPixels fills an RGBA buffer with a gradient wallpaper, a noise "photo" and two windows.
 * DrawDesktopText and DrawWord then draw text on an X display's root window, each through a
 * connection of its own. Measure runs a step after untimed warm-ups and reports wall-clock median
 * and 90th percentile, CPU and minor page faults per run, which Print formats on one line.
 */
#include "desktop_scene.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

// Last: Xlib defines macros (Status, Time) that clash with names above.
#include <X11/Xlib.h>

namespace benchsupport {
namespace {

// Smooth multi-octave value noise in 0..1: the texture of a photograph.
struct Noise {
  explicit Noise(unsigned seed) {
    std::mt19937 rng(seed);
    for (auto& v : lattice) v = std::uniform_real_distribution<float>(0, 1)(rng);
  }
  // Sums six octaves, each at 2.1 times the frequency and half the amplitude, from 0.5: the
  // weights add to 0.984375, so with lattice values in [0, 1) the result stays below 1.
  float At(float x, float y) const {
    float sum = 0, amp = 0.5f;
    for (int octave = 0; octave < 6; ++octave, x *= 2.1f, y *= 2.1f, amp *= 0.5f) {
      sum += amp * Smooth(x, y);
    }
    return sum;
  }
  // Bilinear blend of the four surrounding lattice values with smoothstep weights (fx = 0.25
  // becomes 0.15625, 0.5 stays 0.5); masking with 255 wraps the lattice every 256 units.
  float Smooth(float x, float y) const {
    int xi = int(std::floor(x)), yi = int(std::floor(y));
    float fx = x - float(xi), fy = y - float(yi);
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    auto l = [&](int a, int b) { return lattice[size_t(((a & 255) * 256 + (b & 255)))]; };
    float top = l(xi, yi) + (l(xi + 1, yi) - l(xi, yi)) * fx;
    float bottom = l(xi, yi + 1) + (l(xi + 1, yi + 1) - l(xi, yi + 1)) * fx;
    return top + (bottom - top) * fy;
  }
  std::vector<float> lattice = std::vector<float>(256 * 256);
};

// A running count for this thread; Measure uses only the difference before and after its timed
// runs.
long MinorFaults() {
  rusage ru{};
  getrusage(RUSAGE_THREAD, &ru);
  return ru.ru_minflt;
}

}  // namespace

void DrawWord(const std::string& display, int x, int y, const std::string& text) {
  Display* dpy = XOpenDisplay(display.c_str());
  Window root = DefaultRootWindow(dpy);
  GC gc = XCreateGC(dpy, root, 0, nullptr);
  XSetForeground(dpy, gc, BlackPixel(dpy, DefaultScreen(dpy)));
  XDrawString(dpy, root, gc, x, y, text.c_str(), int(text.size()));
  // Waits until the server has drawn the word, so a capture right after sees it.
  XSync(dpy, False);
  XFreeGC(dpy, gc);
  XCloseDisplay(dpy);
}

double NowMs(int clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;  // milliseconds
}

std::vector<uint8_t> DesktopPixels(Scene scene) {
  // The document scene keeps only the first window on the plain gradient; fixed seeds give the
  // same pixels on every call.
  const bool light = scene == Scene::kDocument;
  std::vector<uint8_t> px(size_t(kSceneW) * kSceneH * 4);
  Noise noise(7);
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> grain(-6, 6);
  for (int y = 0; y < kSceneH; ++y) {
    for (int x = 0; x < kSceneW; ++x) {
      uint8_t* p = &px[(size_t(y) * kSceneW + size_t(x)) * 4];
      // At the far corner (1919, 1079) the gradient is r 89, g 149, b 199.
      int r = 30 + x * 60 / kSceneW, g = 70 + y * 80 / kSceneH,
          b = 140 + (x + y) * 60 / (kSceneW + kSceneH);
      if (light) {
        if (x >= 60 && x < 820 && y >= 60 && y < 1000) r = g = b = y < 90 ? 70 : 250;
      } else if (x >= 880 && x < 1840 && y >= 80 && y < 720) {  // the photo
        float n = noise.At(float(x) / 180.f, float(y) / 180.f);
        float m = noise.At(float(x) / 40.f + 50, float(y) / 40.f);
        // n × 1.1 can pass 1, so r can exceed 255; the clamps below bound it.
        r = int(255 * n * 1.1f), g = int(200 * m), b = int(120 * (1 - n) + 60 * m);
      } else if (x >= 60 && x < 820 && y >= 60 && y < 1000) {  // a window
        r = g = b = y < 90 ? 70 : 250;
      } else if (x >= 880 && x < 1840 && y >= 760 && y < 1020) {  // another one
        r = g = b = y < 790 ? 70 : 250;
      } else if (scene == Scene::kGrainy) {
        // Grain of ±6 per channel touches only the wallpaper, never the photo or windows.
        r += grain(rng), g += grain(rng), b += grain(rng);
      }
      p[0] = uint8_t(std::clamp(r, 0, 255));
      p[1] = uint8_t(std::clamp(g, 0, 255));
      p[2] = uint8_t(std::clamp(b, 0, 255));
      p[3] = 255;
    }
  }
  return px;
}

// Lines of text in the windows, drawn on the root window with the server's "fixed" font.
void DrawDesktopText(const std::string& display, Scene scene) {
  const bool light = scene == Scene::kDocument;
  Display* dpy = XOpenDisplay(display.c_str());
  Window root = DefaultRootWindow(dpy);
  GC gc = XCreateGC(dpy, root, 0, nullptr);
  XSetForeground(dpy, gc, BlackPixel(dpy, DefaultScreen(dpy)));
  const char* words[] = {"capture", "frame",   "display", "encoder", "quality", "tile",
                         "viewer",  "session", "number",  "screen",  "pointer", "keyboard"};
  std::mt19937 rng(3);
  auto line = [&](int x, int y, int width) {
    std::string s;
    while (int(s.size()) * 6 < width - 60) s += std::string(words[rng() % 12]) + " ";
    XDrawString(dpy, root, gc, x, y, s.c_str(), int(s.size()));
  };
  for (int y = 110; y < 990; y += 15) line(72, y, 740);
  for (int y = 810; y < 1010 && !light; y += 15) line(892, y, 940);
  XSync(dpy, False);
  XFreeGC(dpy, gc);
  XCloseDisplay(dpy);
}

// Runs `step` `n` times; wall-clock median and 90th percentile, and this thread's CPU per run.
Stats Measure(int n, const std::function<void()>& step) {
  // Five untimed warm-up runs, excluded from the CPU and fault averages.
  for (int i = 0; i < 5; ++i) step();
  std::vector<double> wall;
  double cpu0 = NowMs(CLOCK_THREAD_CPUTIME_ID);
  long faults0 = MinorFaults();
  for (int i = 0; i < n; ++i) {
    double t0 = NowMs(CLOCK_MONOTONIC);
    step();
    wall.push_back(NowMs(CLOCK_MONOTONIC) - t0);
  }
  double cpu = (NowMs(CLOCK_THREAD_CPUTIME_ID) - cpu0) / n;
  double faults = double(MinorFaults() - faults0) / n;
  std::sort(wall.begin(), wall.end());
  // With n = 5 (frames / 4 at the minimum of 20), the median is wall[2] and the 90th percentile
  // wall[4].
  return {wall[wall.size() / 2], wall[wall.size() * 9 / 10], cpu, faults};
}

void Print(const char* what, const Stats& s) {
  std::printf("%-58s median %6.2f ms  p90 %6.2f ms  cpu %6.2f ms/frame  %5.0f page faults/frame\n",
              what, s.median, s.p90, s.mean_cpu, s.faults);
}

}  // namespace benchsupport
