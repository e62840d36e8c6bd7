// Times the whole-frame path (capture of display 0 + JPEG at quality 85) at 1920×1080 on a private
// Xvfb showing a desktop-like picture (wallpaper, a photo, windows of text), with a breakdown of
// its steps and the scaled path, and compares its CPU time per frame with ffmpeg's
// x11grab → mjpeg on the same screen; then the whole-frame path once more on a lighter screen.
// Wall-clock figures include the X server's copy into the shared segment (the server runs on the
// same core under taskset); CPU figures are this thread's own.
//
//   taskset -c 0 ./build/bin/screen_capture_bench [frames]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "screen/capture.h"
#include "screen/capture_x11.h"
#include "screen/capturer.h"
#include "screen/jpeg.h"
#include "screen/scale.h"
#include "x11/xvfb.h"

// Last: Xlib defines macros (Status, Time) that clash with names above.
#include <X11/Xlib.h>

extern char** environ;

namespace {

constexpr int kW = 1920, kH = 1080;

double Now(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;  // milliseconds
}

// Smooth multi-octave value noise in 0..1: the texture of a photograph.
struct Noise {
  explicit Noise(unsigned seed) {
    std::mt19937 rng(seed);
    for (auto& v : lattice) v = std::uniform_real_distribution<float>(0, 1)(rng);
  }
  float At(float x, float y) const {
    float sum = 0, amp = 0.5f;
    for (int octave = 0; octave < 6; ++octave, x *= 2.1f, y *= 2.1f, amp *= 0.5f) {
      sum += amp * Smooth(x, y);
    }
    return sum;
  }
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

// Wallpaper gradient with grain, a 960×640 photo-like picture, and two white windows; `light`:
// a plain wallpaper and only the large window (a document on a quiet desktop).
std::vector<uint8_t> Desktop(bool light) {
  std::vector<uint8_t> px(size_t(kW) * kH * 4);
  Noise noise(7);
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> grain(-6, 6);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &px[(size_t(y) * kW + size_t(x)) * 4];
      int r = 30 + x * 60 / kW, g = 70 + y * 80 / kH, b = 140 + (x + y) * 60 / (kW + kH);
      if (light) {
        if (x >= 60 && x < 820 && y >= 60 && y < 1000) r = g = b = y < 90 ? 70 : 250;
      } else if (x >= 880 && x < 1840 && y >= 80 && y < 720) {  // the photo
        float n = noise.At(float(x) / 180.f, float(y) / 180.f);
        float m = noise.At(float(x) / 40.f + 50, float(y) / 40.f);
        r = int(255 * n * 1.1f), g = int(200 * m), b = int(120 * (1 - n) + 60 * m);
      } else if (x >= 60 && x < 820 && y >= 60 && y < 1000) {  // a window
        r = g = b = y < 90 ? 70 : 250;
      } else if (x >= 880 && x < 1840 && y >= 760 && y < 1020) {  // another one
        r = g = b = y < 790 ? 70 : 250;
      } else {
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
void DrawText(const std::string& display, bool light) {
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

struct Stats {
  double median, p90, mean_cpu, faults;
};

long MinorFaults() {
  rusage ru{};
  getrusage(RUSAGE_THREAD, &ru);
  return ru.ru_minflt;
}

// Runs `step` `n` times; wall-clock median and 90th percentile, and this thread's CPU per run.
Stats Measure(int n, const std::function<void()>& step) {
  for (int i = 0; i < 5; ++i) step();
  std::vector<double> wall;
  double cpu0 = Now(CLOCK_THREAD_CPUTIME_ID);
  long faults0 = MinorFaults();
  for (int i = 0; i < n; ++i) {
    double t0 = Now(CLOCK_MONOTONIC);
    step();
    wall.push_back(Now(CLOCK_MONOTONIC) - t0);
  }
  double cpu = (Now(CLOCK_THREAD_CPUTIME_ID) - cpu0) / n;
  double faults = double(MinorFaults() - faults0) / n;
  std::sort(wall.begin(), wall.end());
  return {wall[wall.size() / 2], wall[wall.size() * 9 / 10], cpu, faults};
}

void Print(const char* what, const Stats& s) {
  std::printf("%-58s median %6.2f ms  p90 %6.2f ms  cpu %6.2f ms/frame  %5.0f page faults/frame\n",
              what, s.median, s.p90, s.mean_cpu, s.faults);
}

// User + system CPU milliseconds of one ffmpeg run grabbing `frames` frames.
double FfmpegCPU(const std::string& display, int frames) {
  std::vector<std::string> args = {"ffmpeg",
                                   "-nostdin",
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-f",
                                   "x11grab",
                                   "-framerate",
                                   "1000",
                                   "-video_size",
                                   std::to_string(kW) + "x" + std::to_string(kH),
                                   "-i",
                                   display,
                                   "-frames:v",
                                   std::to_string(frames),
                                   "-q:v",
                                   "5",
                                   "-pix_fmt",
                                   "yuvj420p",
                                   "-c:v",
                                   "mjpeg",
                                   "-f",
                                   "null",
                                   "-"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  auto ms = [](timeval tv) { return double(tv.tv_sec) * 1e3 + double(tv.tv_usec) / 1e3; };
  return ms(ru.ru_utime) + ms(ru.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::max(20, std::atoi(argv[1])) : 300;
  testsupport::Xvfb xvfb(testsupport::Xvfb::Options{.width = kW, .height = kH});
  std::vector<uint8_t> desktop = Desktop(false);
  xvfb.PaintRoot(desktop.data(), kW, kH);
  DrawText(xvfb.display(), false);
  std::shared_ptr<screen::Capturer> capturer = screen::NewX11Capturer(xvfb.display());
  screen::SetCapturer(capturer);

  auto frame = screen::CaptureFullScreenJPEGMax(85, 1920);
  if (!frame) {
    std::fprintf(stderr, "capture failed: %s\n", frame.error().message().c_str());
    return 1;
  }
  std::printf("screen %dx%d on %s, %d frames; whole frame q85 = %zu bytes\n", kW, kH,
              xvfb.display().c_str(), frames, frame->Data.size());

  Stats whole = Measure(frames, [] { (void)screen::CaptureFullScreenJPEGMax(85, 1920); });
  Print("capture + encode q85 (CaptureFullScreenJPEGMax)", whole);
  screen::Rect all{0, 0, kW, kH};
  Print("  capture in place (XShmGetImage, what the frame path does)", Measure(frames, [&] {
          (void)capturer->CaptureView(all, [](const screen::PixelView&) {});
        }));
  Print("  capture to an RGBA image (the tile path)",
        Measure(frames, [&] { (void)capturer->CaptureRect(all); }));
  Print("  display query (count + bounds of display 0)", Measure(frames, [&] {
          (void)(capturer->NumActiveDisplays() + capturer->DisplayBounds(0)->x0);
        }));
  screen::RGBAImage img = *capturer->CaptureRect(all);
  Print("  encode only q85 (from RGBA)",
        Measure(frames, [&] { (void)screen::EncodeJPEG(img, 85); }));
  Print("  blank test", Measure(frames, [&] { (void)screen::isLikelyBlankFrame(img); }));
  Print("capture + scale to 1280 + encode q85",
        Measure(frames / 4, [] { (void)screen::CaptureFullScreenJPEGMax(85, 1280); }));
  Print("  scale to 1280 into RGBA (tile path)",
        Measure(frames / 4, [&] { (void)screen::ScaleLanczos(img, 1280, 720); }));

  // Our CPU per frame against ffmpeg's, measured in alternating rounds so that both see the same
  // load on a shared machine; the ratio is the median of the rounds.
  const int ff_frames = 100;
  std::vector<double> ratios;
  for (int round = 0; round < 3; ++round) {
    double ours =
        Measure(frames / 3, [] { (void)screen::CaptureFullScreenJPEGMax(85, 1920); }).mean_cpu;
    double ff_many = FfmpegCPU(xvfb.display(), ff_frames + 1);
    double ff_one = FfmpegCPU(xvfb.display(), 1);
    if (ff_many < 0 || ff_one < 0) {
      std::printf("ffmpeg x11grab -> mjpeg: could not run ffmpeg\n");
      return 0;
    }
    double ff_per_frame = (ff_many - ff_one) / ff_frames;
    std::printf(
        "round %d: ours cpu %5.2f ms/frame, ffmpeg x11grab -> mjpeg q:v 5 yuvj420p cpu "
        "%5.2f ms/frame (%d frames %.0f ms, start-up run %.0f ms): ratio %.2f\n",
        round + 1, ours, ff_per_frame, ff_frames + 1, ff_many, ff_one, ours / ff_per_frame);
    ratios.push_back(ours / ff_per_frame);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("%-58s %.2f (aim: at most 0.33)\n", "our cpu per frame / ffmpeg's, median",
              ratios[1]);

  // The same path on a lighter screen: the encoder's cost follows the amount of detail.
  desktop = Desktop(true);
  xvfb.PaintRoot(desktop.data(), kW, kH);
  DrawText(xvfb.display(), true);
  frame = screen::CaptureFullScreenJPEGMax(85, 1920);
  std::printf("lighter screen (one window of text, plain wallpaper): q85 = %zu bytes\n",
              frame ? frame->Data.size() : size_t(0));
  Print("capture + encode q85 (CaptureFullScreenJPEGMax)",
        Measure(frames, [] { (void)screen::CaptureFullScreenJPEGMax(85, 1920); }));
  return 0;
}
