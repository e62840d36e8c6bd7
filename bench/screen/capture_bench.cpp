// Times the whole-frame path (capture of display 0 + JPEG at quality 85) at 1920×1080 on a private
// Xvfb showing a desktop with text and a photo, with a breakdown of its steps and the scaled path,
// and compares its CPU time per frame with ffmpeg's x11grab → mjpeg on the same screen; then the
// same on the desktop with a grainy wallpaper (the encoder's hard case) and on a lighter screen.
// Wall-clock figures include the X server's copy into the shared segment (the server runs on the
// same core under taskset); CPU figures are this thread's own.
//
//   taskset -c 0 ./build/bin/screen_capture_bench [frames]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "desktop_scene.h"
#include "screen/capture.h"
#include "screen/capture_x11.h"
#include "screen/capturer.h"
#include "screen/jpeg.h"
#include "screen/scale.h"
#include "x11/xvfb.h"

extern char** environ;

namespace {

using benchsupport::Measure;
using benchsupport::Print;
constexpr int kW = benchsupport::kSceneW, kH = benchsupport::kSceneH;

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


// Paints `scene` on the root window of `xvfb` and prints the size of its q85 frame.
bool Show(screen::Capturer& capturer, testsupport::Xvfb& xvfb, benchsupport::Scene scene,
          const char* name) {
  std::vector<uint8_t> desktop = benchsupport::DesktopPixels(scene);
  xvfb.PaintRoot(desktop.data(), kW, kH);
  benchsupport::DrawDesktopText(xvfb.display(), scene);
  auto frame = screen::CaptureFullScreenJPEGMax(capturer, 85, 1920);
  if (!frame) {
    std::fprintf(stderr, "capture failed: %s\n", frame.error().message().c_str());
    return false;
  }
  std::printf("\n%s: whole frame q85 = %zu bytes\n", name, frame->Data.size());
  return true;
}

void PrintWholeFrame(screen::Capturer& capturer, int frames) {
  Print("capture + encode q85 (CaptureFullScreenJPEGMax)",
        Measure(frames, [&] { (void)screen::CaptureFullScreenJPEGMax(capturer, 85, 1920); }));
}

// Our CPU per frame against ffmpeg's on the screen as it is, measured in alternating rounds so
// that both see the same load on a shared machine; prints the median ratio of the rounds.
void CompareWithFfmpeg(screen::Capturer& capturer, const std::string& display, int frames) {
  const int ff_frames = 100;
  std::vector<double> ratios;
  for (int round = 0; round < 3; ++round) {
    double ours =
        Measure(frames / 3, [&] { (void)screen::CaptureFullScreenJPEGMax(capturer, 85, 1920); })
            .mean_cpu;
    double ff_many = FfmpegCPU(display, ff_frames + 1);
    double ff_one = FfmpegCPU(display, 1);
    if (ff_many < 0 || ff_one < 0) {
      std::printf("ffmpeg x11grab -> mjpeg: could not run ffmpeg\n");
      return;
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
}

}  // namespace

int main(int argc, char** argv) {
  using benchsupport::Scene;
  int frames = argc > 1 ? std::max(20, std::atoi(argv[1])) : 300;
  testsupport::Xvfb xvfb(testsupport::Xvfb::Options{.width = kW, .height = kH});
  std::shared_ptr<screen::Capturer> capturer = screen::NewX11Capturer(xvfb.display());
  std::printf("screen %dx%d on %s, %d frames\n", kW, kH, xvfb.display().c_str(), frames);

  if (!Show(*capturer, xvfb, Scene::kDesktop, "desktop with text and a photo")) return 1;
  PrintWholeFrame(*capturer, frames);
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
        Measure(frames / 4, [&] { (void)screen::CaptureFullScreenJPEGMax(*capturer, 85, 1280); }));
  Print("  scale to 1280 into RGBA (tile path)",
        Measure(frames / 4, [&] { (void)screen::ScaleLanczos(img, 1280, 720); }));
  CompareWithFfmpeg(*capturer, xvfb.display(), frames);

  if (!Show(*capturer, xvfb, Scene::kGrainy, "the same with a grainy wallpaper (hard case)")) return 1;
  PrintWholeFrame(*capturer, frames);
  CompareWithFfmpeg(*capturer, xvfb.display(), frames);

  if (!Show(*capturer, xvfb, Scene::kDocument, "lighter screen (one window of text, plain wallpaper)")) {
    return 1;
  }
  PrintWholeFrame(*capturer, frames);
  return 0;
}
