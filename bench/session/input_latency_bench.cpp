// Input-to-picture latency: a viewer session clicks on the remote picture of a host session and
// waits for the host's screen to show the result. The host's stand-in screen (1920×1080) turns to
// another colour when the injector is told to press the left button, as an application reacting
// to the click would; the time runs from the viewer's "md" event until the viewer has received
// and decoded a picture of the new colour. Both sessions live in this process, meet through a
// real velmira-signal and connect with real WebRTC peers over loopback, so the figures are a
// floor for two copies on one machine.
//
//   unshare -rn sh -c 'ip link set lo up; exec ./build/bin/session_input_latency_bench [clicks]'
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "base/paths.h"
#include "base/runtime.h"
#include "fake_session_ui.h"
#include "host/fake_platform.h"
#include "remoteinput/injector.h"
#include "screen/fake_capturer.h"
#include "screen/jpeg.h"
#include "session/session.h"
#include "signal_server_process.h"
#include "storage/program_settings.h"
#include "temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Left-button presses flip the host's screen between red and blue.
class FlippingInjector : public remoteinput::Injector {
 public:
  explicit FlippingInjector(std::shared_ptr<testsupport::FakeCapturer> screen)
      : screen_(std::move(screen)) {}
  void SetCursorPos(int, int) override {}
  void MouseEvent(uint32_t flags, int32_t) override {
    if ((flags & 0x0002) == 0) return;  // left button down
    bool blue = ++presses_ % 2 == 1;
    if (blue) {
      screen_->Fill(30, 30, 220);
    } else {
      screen_->Fill(220, 30, 30);
    }
  }
  void TapVirtualKey(uint16_t) override {}
  void TypeCharacter(char32_t) override {}

 private:
  std::shared_ptr<testsupport::FakeCapturer> screen_;
  std::atomic<int> presses_{0};
};

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  int clicks = argc > 1 ? std::atoi(argv[1]) : 100;
  auto server = testsupport::SignalServerProcess::Start();
  if (!server) {
    std::fprintf(stderr, "velmira-signal: %s\n", server.error().message().c_str());
    return 1;
  }
  testsupport::TempDir dir, home;
  base::testing::OverrideExecutablePath(dir.File("velmira"));
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home.path() + "/.config").c_str(), 1);
  // Both sessions read the one settings file of this process: the host finds its code there.
  storage::ProgramSettings settings = storage::DefaultProgramSettings();
  settings.HostAccessCode = "Ключ42";
  if (!storage::SaveProgramSettings(&settings)) return 1;

  auto screen = std::make_shared<testsupport::FakeCapturer>(1920, 1080);
  screen->Fill(220, 30, 30);
  testsupport::FakePlatform platform(screen, std::make_shared<FlippingInjector>(screen));
  base::Runtime runtime;

  // The viewer's pictures: the colour at the centre, after decoding as its remote view would.
  std::mutex mu;
  std::condition_variable cv;
  bool blue_shown = false;
  uint64_t pictures = 0;
  testsupport::FakeSessionUi host_ui(testsupport::FakeSessionUi::Dialogs::Deny);
  testsupport::FakeSessionUi viewer_ui;
  viewer_ui.on_picture = [&](const std::string& jpeg) {
    auto img = screen::DecodeJPEG(jpeg);
    if (!img) return;
    const uint8_t* p = img->PixAt(img->Width() / 2, img->Height() / 2);
    std::lock_guard lock(mu);
    blue_shown = p[2] > p[0];
    ++pictures;
    cv.notify_all();
  };

  config::AppConfig host_cfg{.PeerID = "100200300", .SignalingURL = server.value()->WsURL()};
  config::AppConfig viewer_cfg{.PeerID = "222222222", .SignalingURL = server.value()->WsURL()};
  auto host = session::newSession(host_cfg, &host_ui, runtime, platform);
  auto viewer = session::newSession(viewer_cfg, &viewer_ui, runtime, platform);
  host->Start();
  viewer->Start();
  const std::string ready = "status Готово — можно принимать входящие и подключаться к другим";
  if (!host_ui.WaitForEvent(ready, 20s) || !viewer_ui.WaitForEvent(ready, 20s)) {
    std::fprintf(stderr, "signaling did not come up\n");
    return 1;
  }
  viewer->connectOutbound("100200300", nullptr, "Ключ42", false);
  if (!viewer_ui.WaitForEvent("input on", 30s) || !viewer_ui.WaitForPictures(3, 15s)) {
    std::fprintf(stderr, "no connection\n");
    return 1;
  }

  std::vector<double> ms;
  int missed = 0;
  for (int i = 0; i < clicks; ++i) {
    bool want_blue = i % 2 == 0;
    auto t0 = Clock::now();
    viewer_ui.SendInput(R"({"t":"md","x":0.5,"y":0.5})");
    viewer_ui.SendInput(R"({"t":"mu","x":0.5,"y":0.5})");
    std::unique_lock lock(mu);
    if (cv.wait_for(lock, 2s, [&] { return blue_shown == want_blue; })) {
      ms.push_back(Ms(Clock::now() - t0));
    } else {
      ++missed;
    }
    lock.unlock();
    // Not in step with the sender's own 100 ms frame clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(37 + (i * 13) % 50));
  }
  viewer->Stop();
  host->Stop();
  if (ms.empty()) {
    std::fprintf(stderr, "no click came back\n");
    return 1;
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
  std::printf("input-to-picture, 1920x1080 jpeg q85, %zu clicks (%d missed), %llu pictures\n",
              ms.size(), missed, static_cast<unsigned long long>(pictures));
  std::printf("  min %.1f ms  median %.1f ms  p95 %.1f ms  max %.1f ms\n", ms.front(), at(0.5),
              at(0.95), ms.back());
  return 0;
}
