// What one picture message costs a viewer: hostile ones (a few hundred bytes announcing a huge
// picture) next to ordinary tile frames. For each case: the message size, the outcome, and the
// CPU time of the receiver's Feed and of Feed plus the remote view's decode of what it returned,
// as median and maximum over the repetitions. Every repetition starts with a fresh receiver
// (a message at the start of a connection) unless the case says otherwise.
//
// Run by hand: taskset -c 0 ./build/bin/p2p_hostile_frames_bench [repetitions]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/log.h"
#include "hostile_jpeg.h"
#include "p2p/chunk_send.h"
#include "p2p/jpeg_receiver.h"
#include "p2p/tile_codec.h"
#include "p2p/tile_receiver.h"
#include "p2p/wire.h"
#include "screen/jpeg.h"

namespace {

// The remote view's limit on the pictures it decodes (src/ui/screen_view.h).
constexpr int64_t kViewMaxPixels = int64_t(8192) * 4096;

double ThreadCPUms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// A channel that keeps every message sent on it.
class Recorder : public p2p::DataChannel {
 public:
  std::string Label() const override { return "control"; }
  base::Status Send(std::string_view data) override {
    msgs.emplace_back(data);
    return {};
  }
  base::Status SendText(std::string_view) override { return {}; }
  uint64_t BufferedAmount() const override { return 0; }
  p2p::ReadyState State() const override { return p2p::ReadyState::Open; }
  void OnOpen(OpenHandler) override {}
  void OnMessage(MessageHandler) override {}
  void Close() override {}
  std::vector<std::string> msgs;
};

std::vector<std::string> Chunked(std::string_view tag, const std::string& payload) {
  Recorder dc;
  (void)p2p::SendChunkedOverDC(&dc, tag, payload);
  return dc.msgs;
}

// A tile payload from its header and raw entries (index, JPEG), in the given order.
std::string TilePayload(uint16_t W, uint16_t H, uint16_t C, uint16_t R,
                        const std::vector<std::pair<uint16_t, std::string>>& entries) {
  std::string p;
  for (uint16_t v : {W, H, C, R, uint16_t(entries.size())}) p2p::PutU16(p, v);
  for (const auto& [index, jpeg] : entries) {
    p2p::PutU16(p, index);
    p2p::PutU32(p, uint32_t(jpeg.size()));
    p += jpeg;
  }
  return p;
}

screen::RGBAImage Desktop(int w, int h) {
  screen::RGBAImage img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.PixAt(x, y);
      bool text = (y / 12) % 3 == 1 && (x * 7 + y * 13) % 5 == 0;
      uint8_t v = text ? uint8_t(40) : uint8_t(200 + ((x / 300 + y / 200) % 3) * 20);
      p[0] = v, p[1] = v, p[2] = uint8_t(v + 10), p[3] = 255;
    }
  }
  return img;
}

struct Case {
  std::string name;
  bool tiles = true;
  std::vector<std::string> setup;  // fed first, not timed (an established picture)
  std::vector<std::string> msgs;   // the timed messages
};

struct Outcome {
  double feed_ms = 0, total_ms = 0;
  std::string result;
};

Outcome RunOnce(const Case& c) {
  p2p::TileStreamReceiver tiles;
  p2p::JPEGReceiver jpegs;
  auto feed = [&](const std::string& m) { return c.tiles ? tiles.Feed(m) : jpegs.Feed(m); };
  for (const auto& m : c.setup) (void)feed(m);
  Outcome o;
  double t0 = ThreadCPUms();
  base::Result<std::optional<std::string>> last;
  for (const auto& m : c.msgs) last = feed(m);
  double t1 = ThreadCPUms();
  if (!last) {
    o.result = "refused: " + last.error().message();
  } else if (!*last) {
    o.result = "no picture";
  } else {
    auto shown = screen::DecodeJPEG(**last, kViewMaxPixels);
    o.result =
        shown ? "picture " + std::to_string(shown->Width()) + "x" + std::to_string(shown->Height())
              : "view refused: " + shown.error().message();
  }
  double t2 = ThreadCPUms();
  o.feed_ms = t1 - t0;
  o.total_ms = t2 - t0;
  return o;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  base::SetLogToStandardError(false);
  int reps = argc > 1 ? std::atoi(argv[1]) : 9;
  if (reps < 1) reps = 1;

  std::string arith8k = testsupport::ArithmeticBlackJPEG(7680, 4320);
  std::vector<Case> cases;
  cases.push_back(
      {"TL1 8K frame, 1x1 grid, 3 entries of a valid arithmetic 8K JPEG",
       true,
       {},
       Chunked("TL1", TilePayload(7680, 4320, 1, 1, {{0, arith8k}, {0, arith8k}, {0, arith8k}}))});
  cases.push_back({"TL1 16x16 frame whose tile announces 7680x4320",
                   true,
                   {},
                   Chunked("TL1", TilePayload(16, 16, 1, 1, {{0, arith8k}}))});
  cases.push_back(
      {"TL1 8K frame, 1x1 grid, first 700 bytes of a baseline 8K JPEG",
       true,
       {},
       Chunked("TL1", TilePayload(7680, 4320, 1, 1,
                                  {{0, testsupport::TruncatedBaselineJPEG(7680, 4320, 700)}}))});
  {
    screen::RGBAImage cell(32, 18);
    cases.push_back(
        {"TL1 8K frame, 240x240 grid, one real 32x18 tile",
         true,
         {},
         Chunked("TL1", TilePayload(7680, 4320, 240, 240, {{0, *screen::EncodeJPEG(cell, 90)}}))});
  }
  cases.push_back({"JP1 valid arithmetic 8K JPEG", false, {}, Chunked("JP1", arith8k)});
  // The most work a message of this size can still buy: a picture exactly as dense as allowed.
  std::string densest = testsupport::PaddedJPEG(testsupport::ArithmeticBlackJPEG(1024, 600), 600);
  cases.push_back({"TL1 1024x600 frame, 1x1 grid, a 600-byte tile of the highest allowed density",
                   true,
                   {},
                   Chunked("TL1", TilePayload(1024, 600, 1, 1, {{0, densest}}))});
  cases.push_back({"JP1 1024x600 picture of 600 bytes, the highest allowed density",
                   false,
                   {},
                   Chunked("JP1", densest)});

  // Ordinary streams, for comparison.
  p2p::TileEncoder enc;
  auto desk = Desktop(1920, 1080);
  std::string full = **enc.Step(desk, 8, 4, 90);
  for (int x = 100; x < 140; ++x) desk.PixAt(x, 100)[0] ^= 0xFF;
  std::string one = **enc.Step(desk, 8, 4, 90);
  cases.push_back(
      {"TL1 1920x1080 desktop, first frame (32 tiles)", true, {}, Chunked("TL1", full)});
  cases.push_back(
      {"TL1 1920x1080 desktop, one changed tile", true, Chunked("TL1", full), Chunked("TL1", one)});
  p2p::TileEncoder enc8k;
  auto black8k = screen::RGBAImage(7680, 4320);
  std::string full8k = **enc8k.Step(black8k, 8, 4, 90);
  for (int x = 100; x < 140; ++x) black8k.PixAt(x, 100)[0] = 0xFF;
  std::string one8k = **enc8k.Step(black8k, 8, 4, 90);
  cases.push_back({"TL1 7680x4320 black screen, one changed tile", true, Chunked("TL1", full8k),
                   Chunked("TL1", one8k)});

  std::printf("%d repetitions; CPU ms of this thread, median / max\n\n", reps);
  for (const auto& c : cases) {
    size_t bytes = 0;
    for (const auto& m : c.msgs) bytes += m.size();
    std::vector<double> feed, total;
    std::string result;
    for (int i = 0; i < reps; ++i) {
      Outcome o = RunOnce(c);
      feed.push_back(o.feed_ms);
      total.push_back(o.total_ms);
      result = o.result;
    }
    std::printf("%s\n  %zu bytes in %zu message(s): %s\n", c.name.c_str(), bytes, c.msgs.size(),
                result.c_str());
    std::printf("  Feed %.3f / %.3f ms; Feed + view decode %.3f / %.3f ms\n\n", Median(feed),
                *std::max_element(feed.begin(), feed.end()), Median(total),
                *std::max_element(total.begin(), total.end()));
  }
}
