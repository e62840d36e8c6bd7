// The control channel between two real peers on loopback:
//  1. chunked-send throughput: one 64 MiB payload from host to viewer, in MB/s;
//  2. the one-way delay of a small message (a ping) sent while the host streams 1920 × 1080
//     JPEG frames as fast as the back-pressure lets it — what input events and ping echoes
//     meet during a session.
// Both peers live in this process and share the stack's threads, so figures are a floor for two
// copies on one machine. Run in a loopback-only network namespace:
//   unshare -rn sh -c 'ip link set lo up; exec ./build/bin/p2p_link_bench [--sctp-buffer=BYTES]'
// --sctp-buffer sets the SCTP transport's send buffer for comparison (the stack's default is
// 2000000 bytes, the program's 65536).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <thread>

#include "base/log.h"
#include "loopback_network.h"
#include "p2p/chunk_send.h"
#include "p2p/messages.h"
#include "p2p/ping.h"
#include "p2p/rtc_tuning.h"
#include "peer_pair.h"
#include "screen/jpeg.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// A busy desktop-like picture: flat panels with noisy "text" lines, changing with `seed`.
screen::RGBAImage Desktop(int w, int h, int seed) {
  std::mt19937 rng{uint32_t(seed)};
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

// What the viewer receives: byte counts and ping arrival times, on the stack's thread.
struct ViewerSide {
  std::mutex mu;
  std::condition_variable cv;
  uint64_t bytes = 0;
  std::map<int64_t, Clock::time_point> ping_arrivals;
};

bool Throughput(testsupport::PeerPair& pair, ViewerSide& viewer) {
  auto host = pair.HostChannel(30s);
  std::string payload(p2p::kMaxFileBytes, 'z');
  size_t messages = (payload.size() + p2p::kChunkPieceSize - 1) / p2p::kChunkPieceSize;
  uint64_t wire_bytes = payload.size() + messages * p2p::kChunkHeaderSize;
  {
    std::lock_guard lock(viewer.mu);
    viewer.bytes = 0;
  }
  auto start = Clock::now();
  if (auto sent = p2p::SendChunkedOverDC(host.get(), "FL1", payload); !sent) {
    std::fprintf(stderr, "send failed: %s\n", sent.error().message().c_str());
    return false;
  }
  std::unique_lock lock(viewer.mu);
  if (!viewer.cv.wait_for(lock, 120s, [&] { return viewer.bytes >= wire_bytes; })) {
    std::fprintf(stderr, "only %llu of %llu bytes arrived\n", (unsigned long long)viewer.bytes,
                 (unsigned long long)wire_bytes);
    return false;
  }
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("chunked send, 64 MiB host -> viewer: %.2f s, %.1f MB/s\n", secs,
              double(payload.size()) / 1e6 / secs);
  return true;
}

bool PingDuringStream(testsupport::PeerPair& pair, ViewerSide& viewer) {
  auto host = pair.HostChannel(30s);
  std::vector<std::string> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(*screen::EncodeJPEG(Desktop(1920, 1080, i), 85));
  std::printf("frame: 1920x1080 JPEG q85, %zu bytes\n", frames[0].size());

  std::atomic<bool> streaming{true};
  std::atomic<int> sent_frames{0};
  std::thread streamer([&] {
    for (int i = 0; streaming; ++i) {
      if (!p2p::SendJPEGOverDC(host.get(), frames[size_t(i) % frames.size()])) break;
      ++sent_frames;
    }
  });
  std::this_thread::sleep_for(1s);  // let the queues fill

  constexpr int kPings = 100;
  std::map<int64_t, Clock::time_point> sent_at;
  auto begin = Clock::now();
  int frames_before = sent_frames;
  for (int seq = 1; seq <= kPings; ++seq) {
    sent_at[seq] = Clock::now();
    if (!host->Send(p2p::BuildPing(seq))) std::fprintf(stderr, "ping %d refused\n", seq);
    std::this_thread::sleep_for(50ms);
  }
  double stream_secs = std::chrono::duration<double>(Clock::now() - begin).count();
  int frames_during = sent_frames - frames_before;
  {
    std::unique_lock lock(viewer.mu);
    viewer.cv.wait_for(lock, 60s, [&] { return viewer.ping_arrivals.size() >= size_t(kPings); });
  }
  streaming = false;
  streamer.join();

  std::vector<double> delays;
  {
    std::lock_guard lock(viewer.mu);
    for (auto& [seq, t] : viewer.ping_arrivals) delays.push_back(Ms(t - sent_at[seq]));
  }
  if (delays.size() < size_t(kPings)) {
    std::fprintf(stderr, "only %zu of %d pings arrived\n", delays.size(), kPings);
    return false;
  }
  std::sort(delays.begin(), delays.end());
  std::printf("frames streamed meanwhile: %.1f per second, %.1f MB/s\n",
              frames_during / stream_secs,
              frames_during * double(frames[0].size()) / 1e6 / stream_secs);
  std::printf(
      "ping one-way delay during the stream (%d pings): median %.2f ms, p90 %.2f ms, max %.2f ms\n",
      kPings, delays[delays.size() / 2], delays[delays.size() * 9 / 10], delays.back());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string problem = testsupport::LoopbackOnlyNetworkProblem();
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 2;
  }
  size_t sctp_buffer = p2p::kSctpSendBufferBytes;
  const char* flag = "--sctp-buffer=";
  if (argc > 1 && std::strncmp(argv[1], flag, std::strlen(flag)) == 0) {
    sctp_buffer = std::strtoul(argv[1] + std::strlen(flag), nullptr, 10);
    p2p::testing::OverrideSctpSendBuffer(sctp_buffer);
  }
  std::printf("SCTP send buffer: %zu bytes\n", sctp_buffer);
  base::SetLogToStandardError(false);

  auto pair = testsupport::PeerPair::Connect(p2p::PeerConfig{});
  if (!pair) {
    std::fprintf(stderr, "connect: %s\n", pair.error().message().c_str());
    return 1;
  }
  if (auto open = (*pair)->WaitOpen(60s); !open) {
    std::fprintf(stderr, "open: %s\n", open.error().message().c_str());
    return 1;
  }
  ViewerSide viewer;
  (*pair)->ViewerChannel()->OnMessage([&viewer](const p2p::DataChannelMessage& m) {
    auto now = Clock::now();
    std::lock_guard lock(viewer.mu);
    if (auto seq = p2p::ParsePingSeq(m.data)) {
      viewer.ping_arrivals[*seq] = now;
    } else {
      viewer.bytes += m.data.size();
    }
    viewer.cv.notify_all();
  });
  bool ok = Throughput(**pair, viewer) && PingDuringStream(**pair, viewer);
  (*pair)->ViewerChannel()->OnMessage(nullptr);
  pair->reset();
  return ok ? 0 : 1;
}
