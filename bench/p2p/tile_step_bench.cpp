// Times the host's tile step (TileEncoder::Step, 8 × 4 tiles at quality 90) on 1920×1080 frames
// captured the way the tile sender captures them (CaptureScreenImage) from the busy desktop scene
// on a private Xvfb: an unchanged screen, one changed tile (a word typed into a window), every
// tile changed, and the first frame of a connection; and, for comparison, encoding all 32 tiles,
// which is what judging change by the encoded bytes alone costs on every frame.
//
//   taskset -c 0 ./build/bin/p2p_tile_step_bench [steps]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "desktop_scene.h"
#include "p2p/tile_codec.h"
#include "screen/capture.h"
#include "screen/capture_x11.h"
#include "screen/capturer.h"
#include "screen/jpeg.h"
#include "x11/xvfb.h"

namespace {

using benchsupport::Measure;
using benchsupport::Print;
constexpr int kW = benchsupport::kSceneW, kH = benchsupport::kSceneH;
constexpr int kCols = 8, kRows = 4, kQuality = 90;

// Failures throw, so that the private X server is stopped on the way out.
screen::RGBAImage Capture(screen::Capturer& capturer) {
  auto img = screen::CaptureScreenImage(capturer, 1920);
  if (!img) throw std::runtime_error("capture failed: " + img.error().message());
  return std::move(*img);
}

// The number of tiles in `step`'s payload; -1 when it sent nothing.
int TilesSent(p2p::TileEncoder& enc, const screen::RGBAImage& img) {
  auto out = enc.Step(img, kCols, kRows, kQuality);
  if (!out) throw std::runtime_error("tile step failed: " + out.error().message());
  if (!*out) return -1;
  return (uint8_t((**out)[8]) << 8) | uint8_t((**out)[9]);
}

// Exits unless every step of the alternation sends `want` tiles: the figures are of that case.
void Expect(const char* what, int got, int want) {
  if (got == want) return;
  throw std::runtime_error(std::string(what) + ": " + std::to_string(got) +
                           " tiles sent, expected " + std::to_string(want));
}

void Run(int steps) {
  testsupport::Xvfb xvfb(testsupport::Xvfb::Options{.width = kW, .height = kH});
  auto busy = benchsupport::DesktopPixels(benchsupport::Scene::kGrainy);
  xvfb.PaintRoot(busy.data(), kW, kH);
  benchsupport::DrawDesktopText(xvfb.display(), benchsupport::Scene::kGrainy);
  auto capturer = screen::NewX11Capturer(xvfb.display());

  // Two captures of the unchanged screen (distinct buffers, same pixels), one with a word typed
  // into the text window inside tile (2, 1), and the scene in inverted colours, which differs in
  // every tile.
  screen::RGBAImage still1 = Capture(*capturer), still2 = Capture(*capturer);
  benchsupport::DrawWord(xvfb.display(), 500, 320, "typing");
  screen::RGBAImage typed = Capture(*capturer);
  auto inverted = busy;
  for (uint8_t& v : inverted) v = uint8_t(255 - v);
  xvfb.PaintRoot(inverted.data(), kW, kH);
  screen::RGBAImage other = Capture(*capturer);
  xvfb.PaintRoot(busy.data(), kW, kH);
  benchsupport::DrawDesktopText(xvfb.display(), benchsupport::Scene::kGrainy);

  p2p::TileEncoder enc;
  Expect("first frame", TilesSent(enc, still1), kCols * kRows);
  std::printf("screen %dx%d on %s, %d steps, grid %dx%d, quality %d\n", kW, kH,
              xvfb.display().c_str(), steps, kCols, kRows, kQuality);

  // Steps `a` and `b` in turn, `a` first as the frame before: every timed step sees the change
  // from one to the other.
  auto alternate = [&](const screen::RGBAImage& a, const screen::RGBAImage& b, int want,
                       const char* what, int n) {
    (void)TilesSent(enc, a);
    bool to_b = true;
    return Measure(n, [&] {
      Expect(what, TilesSent(enc, to_b ? b : a), want);
      to_b = !to_b;
    });
  };
  Print("tile step, unchanged screen (aim: at most 0.5 ms)",
        alternate(still1, still2, -1, "unchanged", steps));
  Print("tile step, one changed tile (aim: at most 1.5 ms)",
        alternate(still1, typed, 1, "one tile", steps));
  Print("tile step, every tile changed",
        alternate(still1, other, kCols * kRows, "every tile", steps / 4));
  Print("tile step, first frame of a connection", Measure(steps / 4, [&] {
          p2p::TileEncoder fresh;
          Expect("first frame", TilesSent(fresh, still1), kCols * kRows);
        }));
  p2p::TileGrid grid{kW, kH, kCols, kRows};
  Print("encode all 32 tiles (change judged by bytes alone)", Measure(steps / 4, [&] {
          for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kCols; ++c) {
              (void)screen::EncodeJPEG(still1.SubImage(grid.Tile(c, r)), kQuality);
            }
          }
        }));
  (void)TilesSent(enc, Capture(*capturer));
  Print("capture + tile step, unchanged screen (the whole pass)",
        Measure(steps, [&] { Expect("whole pass", TilesSent(enc, Capture(*capturer)), -1); }));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Run(argc > 1 ? std::max(20, std::atoi(argv[1])) : 300);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
