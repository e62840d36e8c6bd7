// A desktop-like 1920×1080 screen on a private Xvfb, and the timing helpers of the benchmarks
// that capture it (screen capture, the tile step).
//
// Text is drawn by the X server with its "fixed" font.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace benchsupport {

inline constexpr int kSceneW = 1920, kSceneH = 1080;

enum class Scene {
  // Text and a photo: a smooth wallpaper gradient, a 960×640 photo-like picture and two white
  // windows of text.
  kDesktop,
  // The same with per-pixel grain on the wallpaper: white noise is the costliest content for
  // JPEG, so this is the hard case rather than a typical screen.
  kGrainy,
  // A plain wallpaper and one window of text (a document on a quiet desktop).
  kDocument,
};

// The scene's pixels without its text, RGBA, kSceneW × kSceneH.
std::vector<uint8_t> DesktopPixels(Scene scene);
// Draws the scene's lines of text onto the root window of `display`.
void DrawDesktopText(const std::string& display, Scene scene);
// Draws `text` (ASCII) in black with its baseline at (x, y) on the root window of `display`.
void DrawWord(const std::string& display, int x, int y, const std::string& text);

// Milliseconds of `clock` (CLOCK_MONOTONIC, CLOCK_THREAD_CPUTIME_ID, ...).
double NowMs(int clock);

struct Stats {
  double median, p90, mean_cpu, faults;  // milliseconds, and minor page faults per run
};

// Runs `step` 5 times to warm up, then `n` times: the wall-clock median and 90th percentile, and
// this thread's CPU time and minor page faults per run.
Stats Measure(int n, const std::function<void()>& step);

// One line: what, median, p90, CPU per frame and page faults per frame.
void Print(const char* what, const Stats& s);

}  // namespace benchsupport
