// Soak: two copies of the connection controller in processes of their own (session drivers) meet
// through a real velmira-signal and stay connected for a long time: the host captures a real Xvfb
// screen with a block moving on it and injects the viewer's pointer moves with XTest; the viewer
// moves the pointer ten times a second and pings twice a second. Every interval the bench prints
// each side's resident memory and thread count with the pictures and echoes so far, and at the end
// the slope of resident memory (least squares over the samples after the first, which still holds
// the start-up growth).
//
//   unshare -rn sh -c 'ip link set lo up; exec ./build/bin/session_soak_bench [M] [S] [MODE]'
// M minutes (15), a sample every S seconds (60), MODE jpeg (whole frames, the default) or tiles.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "moving_block.h"
#include "process_stats.h"
#include "session_driver.h"
#include "signal_server_process.h"
#include "xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testsupport::SessionDriver;

constexpr char kHostID[] = "100200300";
constexpr char kCode[] = "Ключ42";
constexpr char kReady[] = "Готово — можно принимать входящие и подключаться к другим";

struct Stats {
  double rssMiB = 0;
  long threads = 0;
};

Stats Read(pid_t pid) {
  auto p = testsupport::ReadProcessStats(pid);
  return {double(p.rssBytes) / (1024 * 1024), p.threads};
}

// Round trips (µs) of the "echo <seq> <µs>" lines from index `from` on.
std::vector<long> Echoes(const std::vector<std::string>& lines, size_t& from) {
  std::vector<long> us;
  size_t seen = 0;
  for (const std::string& l : lines) {
    if (l.rfind("echo ", 0) != 0) continue;
    if (seen++ < from) continue;
    std::istringstream in(l.substr(5));
    long seq = 0, rtt = 0;
    in >> seq >> rtt;
    us.push_back(rtt);
  }
  from = seen;
  return us;
}

double Percentile(std::vector<long> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return double(v[std::min(v.size() - 1, size_t(p * double(v.size())))]) / 1000;
}

// Least-squares slope of y over x.
double Slope(const std::vector<double>& x, const std::vector<double>& y) {
  const double n = double(x.size());
  if (x.size() < 2) return 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  const double d = n * sxx - sx * sx;
  return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

int Fail(const std::string& why, const SessionDriver* d = nullptr) {
  std::fprintf(stderr, "soak: %s\n", why.c_str());
  if (d) {
    for (const auto& l : d->Log()) std::fprintf(stderr, "  %s\n", l.c_str());
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 15;
  const double interval = argc > 2 ? std::atof(argv[2]) : 60;
  const std::string mode = argc > 3 ? argv[3] : "jpeg";
  if (minutes <= 0 || interval <= 0 || (mode != "jpeg" && mode != "tiles")) {
    std::fprintf(stderr, "usage: session_soak_bench [minutes] [interval-s] [jpeg|tiles]\n");
    return 2;
  }

  testsupport::Xvfb x({.width = 1280, .height = 720});
  x.FillRoot(40, 90, 160);
  testsupport::MovingBlock block(x.display(), {.x0 = 0, .x1 = 1200, .y = 300});
  auto server = testsupport::SignalServerProcess::Start();
  if (!server) return Fail(server.error().message());

  SessionDriver host({"--peer-id", kHostID, "--signaling", (*server)->WsURL(), "--host-code", kCode,
                      "--mode", mode, "--real-screen"},
                     {"DISPLAY=" + x.display()});
  SessionDriver viewer({"--peer-id", "222222222", "--signaling", (*server)->WsURL()});
  if (!host.WaitForStatus(kReady, 20s)) return Fail("the host did not get ready", &host);
  if (!viewer.WaitForStatus(kReady, 20s)) return Fail("the viewer did not get ready", &viewer);
  viewer.Send(std::string("connect ") + kHostID + " " + kCode + " 0");
  if (!viewer.WaitFor("picture ", 30s)) return Fail("no picture", &viewer);
  if (!viewer.WaitFor("ui input on", 10s)) return Fail("no input", &viewer);

  std::printf(
      "soak: %.1f min, %s, 1280x720 Xvfb with a moving block; pointer moves 10/s, pings 2/s\n",
      minutes, mode.c_str());
  std::printf("%8s %10s %8s %10s %8s %9s %8s %10s %10s\n", "min", "host MiB", "threads",
              "viewer MiB", "threads", "pictures", "echoes", "rtt p50ms", "rtt p95ms");
  std::vector<double> t, hostRSS, viewerRSS;
  size_t echoesSeen = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(minutes * 60));
  auto nextSample = start;
  long tick = 0;
  while (true) {
    const auto now = Clock::now();
    if (now >= nextSample) {
      const double m = std::chrono::duration<double>(now - start).count() / 60;
      Stats h = Read(host.pid()), v = Read(viewer.pid());
      auto lines = viewer.Lines();
      size_t pictures = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("picture ", 0) == 0;
      });
      size_t before = echoesSeen;
      auto rtt = Echoes(lines, echoesSeen);
      std::printf("%8.1f %10.1f %8ld %10.1f %8ld %9zu %8zu %10.2f %10.2f\n", m, h.rssMiB, h.threads,
                  v.rssMiB, v.threads, pictures, echoesSeen - before, Percentile(rtt, 0.5),
                  Percentile(rtt, 0.95));
      std::fflush(stdout);
      t.push_back(m);
      hostRSS.push_back(h.rssMiB);
      viewerRSS.push_back(v.rssMiB);
      if (now >= end) break;
      nextSample +=
          std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
      if (nextSample > end) nextSample = end;
    }
    const double phase = double(tick % 100) / 100;
    char move[96];
    std::snprintf(move, sizeof move, R"(input {"t":"mm","x":%.3f,"y":%.3f})", 0.1 + 0.8 * phase,
                  0.2 + 0.6 * phase);
    viewer.Send(move);
    if (tick % 5 == 0) viewer.Send("ping");
    ++tick;
    std::this_thread::sleep_until(start + tick * 100ms);
  }
  if (t.size() > 2) {
    std::vector<double> tt(t.begin() + 1, t.end()), hh(hostRSS.begin() + 1, hostRSS.end()),
        vv(viewerRSS.begin() + 1, viewerRSS.end());
    std::printf(
        "resident memory slope after the first sample: host %+.3f MiB/min, viewer %+.3f MiB/min\n",
        Slope(tt, hh), Slope(tt, vv));
  }
  viewer.Send("disconnect");
  viewer.Stop();
  host.Stop();
  return 0;
}
