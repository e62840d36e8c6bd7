// CPU cost of the control channel's formats: chunking, reassembly and the tile codec.
#include <benchmark/benchmark.h>

#include <random>

#include "base/log.h"
#include "p2p/chunk_send.h"
#include "p2p/jpeg_receiver.h"
#include "p2p/tile_codec.h"
#include "p2p/tile_receiver.h"
#include "screen/jpeg.h"

namespace {

// A channel that takes every message at once and keeps none.
class NullChannel : public p2p::DataChannel {
 public:
  std::string Label() const override { return "control"; }
  base::Status Send(std::string_view data) override {
    bytes += data.size();
    return {};
  }
  base::Status SendText(std::string_view text) override { return Send(text); }
  uint64_t BufferedAmount() const override { return 0; }
  p2p::ReadyState State() const override { return p2p::ReadyState::Open; }
  void OnOpen(OpenHandler) override {}
  void OnMessage(MessageHandler) override {}
  void Close() override {}
  size_t bytes = 0;
};

// A busy desktop-like picture: flat panels with noisy "text" lines.
screen::RGBAImage Desktop(int w, int h, int seed) {
  std::mt19937 rng(seed);
  screen::RGBAImage img(w, h);
  for (int y = 0; y < h; ++y) {
    bool text = (y / 12) % 3 == 1;
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.PixAt(x, y);
      uint8_t base = uint8_t(200 + ((x / 300 + y / 200) % 3) * 20);
      uint8_t v = text && (rng() % 4 == 0) ? uint8_t(rng() % 80) : base;
      p[0] = v, p[1] = v, p[2] = uint8_t(v + 10), p[3] = 255;
    }
  }
  return img;
}

void BM_SendChunked(benchmark::State& state) {
  std::string payload(size_t(state.range(0)), 'x');
  NullChannel dc;
  for (auto _ : state) {
    auto ok = p2p::SendChunkedOverDC(&dc, "JP1", payload);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SendChunked)->Arg(300 << 10)->Arg(12 << 20);

void BM_JPEGReassembly(benchmark::State& state) {
  std::string payload(size_t(state.range(0)), 'x');
  struct Recorder : NullChannel {
    std::vector<std::string> msgs;
    base::Status Send(std::string_view d) override {
      msgs.emplace_back(d);
      return {};
    }
  } dc;
  (void)p2p::SendChunkedOverDC(&dc, "JP1", payload);
  p2p::JPEGReceiver rx;
  for (auto _ : state) {
    for (const auto& m : dc.msgs) benchmark::DoNotOptimize(rx.Feed(m));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_JPEGReassembly)->Arg(300 << 10)->Arg(12 << 20);

// One tile step on 1920 × 1080 in the 8 × 4 grid, on a synthetic picture: unchanged (pixels
// compared, nothing encoded) and with every tile changing (see tile_step_bench for a real screen).
void BM_TileStep(benchmark::State& state) {
  bool changing = state.range(0) != 0;
  auto a = Desktop(1920, 1080, 1), b = Desktop(1920, 1080, 2);
  p2p::TileEncoder enc;
  int i = 0;
  for (auto _ : state) {
    auto out = enc.Step(changing && (i++ % 2) ? b : a, 8, 4, 90);
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel(changing ? "every tile changes" : "unchanged screen");
}
BENCHMARK(BM_TileStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The viewer's side of a full tile frame: decode 32 tiles, paint, encode the whole picture.
void BM_TileApply(benchmark::State& state) {
  p2p::TileEncoder enc;
  auto payload = **enc.Step(Desktop(1920, 1080, 1), 8, 4, 90);
  p2p::TileStreamReceiver rx;
  for (auto _ : state) benchmark::DoNotOptimize(rx.applyTilesPayloadToAccum(payload));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
}
BENCHMARK(BM_TileApply)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
