// Pictures over a constrained link: a host session and a viewer session, each with real WebRTC
// peers, meet through a real velmira-signal inside this process's own network namespace, whose
// loopback is limited with a token bucket (link_shaper.h) at each rate in turn. The host is a
// session driver process capturing a real Xvfb screen (the capture bench's desktop of text and a
// photo, a small block moving along its top edge, a swatch that changes colour when clicked) and
// injecting the viewer's input into it with XTest; the viewer is a session in this process that
// decodes every picture it receives, with a tap on its control channel (channel_tap.h).
//
// For every stream mode and rate: pictures per second and link bytes per second at the viewer;
// ping round trips ("PNG1" echoes, 10 a second, timed where the stack delivers them); input to
// picture (a click on the swatch until the viewer has decoded a picture showing its new colour);
// the host process's CPU time per second; then the same CPU, pictures and bytes with the block
// stopped (an unchanged screen). Xvfb's own work (the copy into shared memory) is not in the
// host's CPU.
//
// The modes "vp8" and "vp9" are the video track between two copies: the host is started with its
// video port carried by the bench (relayed_extension_port.h, over the driver's commands and
// output, in the place of the connection's extension channel), and the viewer shows the decoded
// pictures. For them also: the time from the viewer's answer to its first decoded picture, and a
// switch from light to heavy content (a 960×640 part of the screen scrolling every frame) after
// 10 s of light content, with input to picture over the 10 s after the switch. Link bytes are
// counted on the loopback interface (every packet once, both directions) for every mode.
//
//   unshare -rn sh -c 'ip link set lo up; exec ./build/bin/session_link_bench [options]'
//
//   --rates 4,8,20,0     Mbit/s of the limit, 0: none      --modes jpeg,tiles  stream modes
//   --seconds 20         measured time per run             --still 6           unchanged screen
//   --warmup 4           after the first pictures          --repeat 1          runs per setting
//   --host-cpus LIST     cores for Xvfb and the host       --viewer-cpus LIST  cores for the rest
//                        (e.g. 0 and 1; default: not pinned)
//   --pacing-log 0       1: after each run, the packets the limit dropped, how many pictures
//                        the viewer decoded after each click before the one that showed it,
//                        the host's log lines on its choice of picture setting, and (paced
//                        streams) the median time line of a click: swatch repainted, kick seen
//                        by the host's stream, capture, queued, drained, decoded (video: capture,
//                        pushed into the track, decoded), on standard error; 2: also the
//                        host's picture trace ("pictrace" lines)
//   --streams paced      the host's picture streams: paced (the program's), fixed (a
//                        picture every tick whatever the link, as before pacing) and/or nowait
//                        (paced, but a click answered with the first capture after it, as
//                        before the wait for the repaint under the pointer); libvp8: video
//                        modes with the library's own VP8 encoder instead of the screen encoder
//   --switch 10          seconds of light, then of heavy content (video modes; 0: none)
//   --block-ms 100       the moving block's step interval (33: a change every frame at 30/s)
//   --fallback jpeg      video modes: the host's stream mode for its pictures before the track
// The mode is the host's stream mode setting as the program knows it (jpeg, tiles, video).
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/paths.h"
#include "base/runtime.h"
#include "channel_tap.h"
#include "desktop_scene.h"
#include "fake_session_ui.h"
#include "host/fake_platform.h"
#include "link_shaper.h"
#include "relayed_extension_port.h"
#include "screen/fake_capturer.h"
#include "screen/jpeg.h"
#include "screen/recording_injector.h"
#include "session/controller.h"
#include "session_driver.h"
#include "signal_server_process.h"
#include "temp_dir.h"
#include "x11/click_swatch.h"
#include "x11/moving_block.h"
#include "x11/xvfb.h"

// Last: Xlib's macros (Status, None, Bool) would break the program's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr char kCode[] = "Ключ42";
constexpr char kReady[] = "Готово — можно принимать входящие и подключаться к другим";

// The swatch lies on the photo, which is the root window's background: the moving block passes
// over wallpaper only, since text drawn on the root would not come back where a window uncovers it.
constexpr int kSwatchX = 1640, kSwatchY = 560, kSwatchW = 160, kSwatchH = 120;
constexpr testsupport::ClickSwatch::Colour kRed{220, 40, 40}, kBlue{40, 40, 220};

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}
double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Options {
  std::vector<double> rates{4, 8, 20, 0};
  std::vector<std::string> modes{"jpeg", "tiles"};
  std::vector<std::string> streams{"paced"};
  int pacing_log = 0;
  int seconds = 20, still = 6, warmup = 4, repeat = 1, switch_seconds = 10, block_ms = 100;
  std::string fallback = "jpeg";  // the host's stream mode before and after its video
  std::string host_cpus, viewer_cpus;
};

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

std::optional<Options> Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i], value = argv[i + 1];
    if (key == "--rates") {
      o.rates.clear();
      for (const auto& r : Split(value)) o.rates.push_back(std::atof(r.c_str()));
    } else if (key == "--modes") {
      o.modes = Split(value);
    } else if (key == "--seconds") {
      o.seconds = std::atoi(value.c_str());
    } else if (key == "--still") {
      o.still = std::atoi(value.c_str());
    } else if (key == "--warmup") {
      o.warmup = std::atoi(value.c_str());
    } else if (key == "--repeat") {
      o.repeat = std::atoi(value.c_str());
    } else if (key == "--pacing-log") {
      o.pacing_log = std::atoi(value.c_str());
    } else if (key == "--streams") {
      o.streams = Split(value);
      for (const auto& s : o.streams) {
        if (s != "paced" && s != "fixed" && s != "nowait" && s != "libvp8") return std::nullopt;
      }
    } else if (key == "--fallback") {
      o.fallback = value;
    } else if (key == "--block-ms") {
      o.block_ms = std::atoi(value.c_str());
    } else if (key == "--switch") {
      o.switch_seconds = std::atoi(value.c_str());
    } else if (key == "--host-cpus") {
      o.host_cpus = value;
    } else if (key == "--viewer-cpus") {
      o.viewer_cpus = value;
    } else {
      return std::nullopt;
    }
  }
  if (argc % 2 == 0 || o.rates.empty() || o.modes.empty() || o.streams.empty()) {
    return std::nullopt;
  }
  return o;
}

// Pins the calling thread (and so every thread and process it starts) to `cpus` ("0", "0,1",
// "0-1") for the object's life; empty: no change.
class Pinned {
 public:
  explicit Pinned(const std::string& cpus) {
    if (cpus.empty()) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const auto& part : Split(cpus)) {
      int lo = std::atoi(part.c_str()), hi = lo;
      if (auto dash = part.find('-'); dash != std::string::npos) {
        hi = std::atoi(part.c_str() + dash + 1);
      }
      for (int c = lo; c <= hi; ++c) CPU_SET(c, &set);
    }
    sched_getaffinity(0, sizeof before_, &before_);
    pinned_ = sched_setaffinity(0, sizeof set, &set) == 0;
    if (!pinned_) std::fprintf(stderr, "cannot pin to cores %s\n", cpus.c_str());
  }
  ~Pinned() {
    if (pinned_) sched_setaffinity(0, sizeof before_, &before_);
  }
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;

 private:
  cpu_set_t before_{};
  bool pinned_ = false;
};

// User and system CPU time of a process so far, in milliseconds.
double ProcessCpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command (which may hold spaces): state is field 3, utime 14, stime 15.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string f;
  double ticks = 0;
  for (int field = 3; field <= 15 && fields >> f; ++field) {
    if (field >= 14) ticks += std::atof(f.c_str());
  }
  return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

bool IsVideo(const std::string& mode) {
  return mode == "vp8" || mode == "vp9";
}

// Bytes the loopback interface of this namespace has sent (every packet, once), from
// /proc/net/dev (sysfs may show another namespace's devices).
uint64_t LoopbackBytes() {
  std::ifstream in("/proc/self/net/dev");
  for (std::string line; std::getline(in, line);) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    if (name != "lo") continue;
    std::istringstream fields(line.substr(colon + 1));
    uint64_t v = 0;
    for (int i = 0; i < 9 && fields >> v; ++i) {
    }
    return v;  // the ninth number: bytes sent
  }
  return 0;
}

// Heavy content: a 960×640 part of the screen (left of the swatch, below the moving block) that
// scrolls the desktop's pixels diagonally by 8 pixels every frame, 30 frames a second, like fast
// scrolling text over a photo that changes every frame. Drawn on the root window from a thread
// and an X connection of its own while On.
class HeavyContent {
 public:
  static constexpr int kX = 0, kY = 80, kW = 960, kH = 640;

  explicit HeavyContent(const std::string& display) {
    dpy_ = XOpenDisplay(display.c_str());
    if (dpy_ == nullptr) throw std::runtime_error("cannot open " + display);
    auto rgba = benchsupport::DesktopPixels(benchsupport::Scene::kDesktop);
    // The pixels in the server's format (24-bit depth, 32 bits a pixel: blue, green, red, pad).
    texture_.resize(size_t(benchsupport::kSceneW) * benchsupport::kSceneH);
    for (size_t i = 0; i < texture_.size(); ++i) {
      const uint8_t* p = &rgba[i * 4];
      // Stripes of dark "text" every 12 rows, so there are sharp edges as well.
      bool ink = (i / benchsupport::kSceneW) % 12 < 2 && (i % 7) < 4;
      texture_[i] = ink ? 0x202020u : (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    frame_.resize(size_t(kW) * kH);
    thread_ = std::thread([this] { Loop(); });
  }
  ~HeavyContent() {
    done_ = true;
    thread_.join();
    XCloseDisplay(dpy_);
  }
  void On(bool on) { on_ = on; }

 private:
  void Loop() {
    int screen = DefaultScreen(dpy_);
    Window root = RootWindow(dpy_, screen);
    GC gc = XCreateGC(dpy_, root, 0, nullptr);
    XImage* img =
        XCreateImage(dpy_, DefaultVisual(dpy_, screen), unsigned(DefaultDepth(dpy_, screen)),
                     ZPixmap, 0, reinterpret_cast<char*>(frame_.data()), kW, kH, 32, kW * 4);
    auto next = Clock::now();
    bool was_on = false;
    for (int step = 0; !done_; ++step) {
      next += std::chrono::microseconds(33333);
      if (was_on && !on_) {
        // The desktop's own background back in that place.
        XClearArea(dpy_, root, kX, kY, kW, kH, False);
        XSync(dpy_, False);
      }
      was_on = on_;
      if (was_on) {
        int ox = (step * 8) % benchsupport::kSceneW, oy = (step * 8) % benchsupport::kSceneH;
        for (int y = 0; y < kH; ++y) {
          const uint32_t* row =
              &texture_[size_t((oy + y) % benchsupport::kSceneH) * benchsupport::kSceneW];
          for (int x = 0; x < kW; ++x) {
            frame_[size_t(y) * kW + x] = row[(ox + x) % benchsupport::kSceneW];
          }
        }
        XPutImage(dpy_, root, gc, img, 0, 0, kX, kY, kW, kH);
        XSync(dpy_, False);
      }
      std::this_thread::sleep_until(next);
    }
    img->data = nullptr;  // frame_'s memory
    XDestroyImage(img);
    XFreeGC(dpy_, gc);
  }

  Display* dpy_ = nullptr;
  std::vector<uint32_t> texture_, frame_;
  std::atomic<bool> on_{false}, done_{false};
  std::thread thread_;
};

// Ping round trips of one run: sent by the bench, echoed by the host, stamped by the tap.
class PingBook {
 public:
  void Sent(int64_t seq, Clock::time_point at) {
    std::lock_guard lock(mu_);
    sent_[seq] = at;
  }
  void Echo(int64_t seq, Clock::time_point at) {
    std::lock_guard lock(mu_);
    auto it = sent_.find(seq);
    if (it == sent_.end()) return;
    rtt_ms_.push_back(Ms(at - it->second));
    sent_.erase(it);
  }
  // The round trips so far and the number of pings still unanswered; starts a new book.
  std::pair<std::vector<double>, size_t> Take() {
    std::lock_guard lock(mu_);
    auto out = std::make_pair(std::move(rtt_ms_), sent_.size());
    rtt_ms_.clear();
    sent_.clear();
    return out;
  }

 private:
  std::mutex mu_;
  std::map<int64_t, Clock::time_point> sent_;
  std::vector<double> rtt_ms_;
};

// The viewer: the real session with a stand-in window that decodes every picture and reads the
// swatch's colour from it.
class Viewer {
 public:
  // `host` (a driver started with --video-ports) carries the video port's messages; null: none.
  Viewer(const std::string& peer_id, const std::string& url,
         std::shared_ptr<benchsupport::ChannelTap> tap, testsupport::SessionDriver* host)
      : ui_(testsupport::FakeSessionUi::Dialogs::Deny),
        cfg_{.PeerID = peer_id, .SignalingURL = url},
        host_(host) {
    ui_.on_picture = [this](const std::string& jpeg) { Decoded(jpeg); };
    ui_.on_decoded = [this](const screen::RGBAImage& img) {
      {
        std::lock_guard lock(mu_);
        if (!first_video_) first_video_ = Clock::now();
      }
      Show(img);
    };
    session::controllerParts parts;
    if (host_ != nullptr) {
      parts.videoPorts = [this](const std::shared_ptr<p2p::ExtensionChannel>&)
          -> std::shared_ptr<p2p::ExtensionPort> {
        auto port =
            std::make_shared<testsupport::RelayedExtensionPort>([this](const std::string& json) {
              if (json.find("\"video-answer\"") != std::string::npos) {
                std::lock_guard lock(mu_);
                answered_ = Clock::now();
              }
              host_->Send("ext " + json);
            });
        std::lock_guard lock(mu_);
        port_ = port;
        return port;
      };
      relay_ = std::thread([this] { Relay(); });
    }
    parts.newPeer = tap->Wrap(p2p::WebRTCPeers());
    session_ = std::make_unique<session::controller>(cfg_, &ui_, runtime_, platform_,
                                                     session::SessionTimings{}, std::move(parts));
    session_->Start();
  }
  ~Viewer() {
    session_->Stop();
    relaying_ = false;
    if (relay_.joinable()) relay_.join();
  }

  // From the viewer's answer to its first decoded picture; nothing before both.
  std::optional<double> FirstVideoMs() {
    std::lock_guard lock(mu_);
    if (!answered_ || !first_video_) return std::nullopt;
    return Ms(*first_video_ - *answered_);
  }
  // The viewer's answer and its first decoded picture; nothing before both.
  std::optional<std::pair<Clock::time_point, Clock::time_point>> FirstVideoAt() {
    std::lock_guard lock(mu_);
    if (!answered_ || !first_video_) return std::nullopt;
    return std::make_pair(*answered_, *first_video_);
  }
  // When the last picture came over the channel (JPEG); nothing before one.
  std::optional<Clock::time_point> LastChannelPictureAt() {
    std::lock_guard lock(mu_);
    return last_channel_picture_;
  }
  // Until the first decoded picture was shown (not merely counted by the stand-in window).
  bool WaitForVideo(Clock::duration timeout) {
    auto until = Clock::now() + timeout;
    while (Clock::now() < until) {
      {
        std::lock_guard lock(mu_);
        if (first_video_) return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  bool Connect(const std::string& host_id) {
    if (!ui_.WaitForEvent(std::string("status ") + kReady, 20s)) return false;
    session_->connectOutbound(host_id, nullptr, kCode, false);
    return ui_.WaitForEvent("input on", 30s) && ui_.WaitForPictures(2, 30s);
  }

  // A left click on the swatch's middle, in the remote view's coordinates (0..1).
  void Click() {
    double x = (kSwatchX + kSwatchW / 2.0) / benchsupport::kSceneW;
    double y = (kSwatchY + kSwatchH / 2.0) / benchsupport::kSceneH;
    auto ev = [&](const char* t) {
      char buf[96];
      std::snprintf(buf, sizeof buf, R"({"t":"%s","x":%.4f,"y":%.4f})", t, x, y);
      return std::string(buf);
    };
    ui_.SendInput(ev("md"));
    ui_.SendInput(ev("mu"));
  }

  // Waits until a decoded picture shows the swatch blue (or red).
  bool WaitForSwatch(bool blue, Clock::duration timeout) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return shown_ == (blue ? 1 : 0); });
  }

  uint64_t pictures() const { return pictures_; }

  // Every picture shown from now on is kept (its number since the connection, when, the swatch's
  // colour) until TakeShown: the viewer's side of the timeline of a click.
  struct Shown {
    uint64_t index;
    Clock::time_point at;
    int blue;
  };
  void KeepShown() {
    std::lock_guard lock(mu_);
    keep_shown_ = true;
  }
  std::vector<Shown> TakeShown() {
    std::lock_guard lock(mu_);
    keep_shown_ = false;
    return std::move(shows_);
  }

 private:
  // The host driver's output: its port made, its messages; both ports made: the hellos.
  void Relay() {
    size_t seen = 0;
    bool host_port = false, hello = false;
    while (relaying_) {
      auto lines = host_->Lines();
      for (; seen < lines.size(); ++seen) {
        const std::string& l = lines[seen];
        if (l == "ext-port") host_port = true;
        if (l.rfind("ext {", 0) == 0) {
          if (auto p = port()) p->Deliver(l.substr(4));
        }
      }
      if (!hello && host_port && port()) {
        hello = true;
        host_->Send("ext-hello");
        port()->Hello();
      }
      std::this_thread::sleep_for(5ms);
    }
  }
  std::shared_ptr<testsupport::RelayedExtensionPort> port() {
    std::lock_guard lock(mu_);
    return port_;
  }

  // On the session's inbox thread, as the remote view's decoding would be.
  void Decoded(const std::string& jpeg) {
    {
      std::lock_guard lock(mu_);
      last_channel_picture_ = Clock::now();
    }
    auto img = screen::DecodeJPEG(jpeg);
    if (!img) return;
    Show(*img);
  }

  // A picture shown: counted, and the swatch's colour read from it.
  void Show(const screen::RGBAImage& pic) {
    const screen::RGBAImage* img = &pic;
    ++pictures_;
    int x = (kSwatchX + kSwatchW / 2) * img->Width() / benchsupport::kSceneW;
    int y = (kSwatchY + kSwatchH / 2) * img->Height() / benchsupport::kSceneH;
    const uint8_t* p = img->PixAt(x, y);
    {
      std::lock_guard lock(mu_);
      shown_ = p[2] > p[0] ? 1 : 0;
      if (keep_shown_) shows_.push_back({pictures_.load(), Clock::now(), shown_});
    }
    cv_.notify_all();
  }

  testsupport::FakeSessionUi ui_;
  const config::AppConfig cfg_;
  base::Runtime runtime_;
  // The viewer never hosts (it refuses every offer); its platform is never asked for a picture.
  testsupport::FakePlatform platform_{std::make_shared<testsupport::FakeCapturer>(64, 36),
                                      std::make_shared<testsupport::RecordingInjector>()};
  std::unique_ptr<session::controller> session_;
  std::atomic<uint64_t> pictures_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  int shown_ = -1;  // the swatch in the last decoded picture: 0 red, 1 blue
  bool keep_shown_ = false;
  std::vector<Shown> shows_;
  testsupport::SessionDriver* const host_;
  std::shared_ptr<testsupport::RelayedExtensionPort> port_;
  std::optional<Clock::time_point> answered_, first_video_, last_channel_picture_;
  std::atomic<bool> relaying_{true};
  std::thread relay_;
};

// One click of a run, as the bench saw it.
struct ClickRecord {
  Clock::time_point at;      // injected (sent by the viewer)
  int blue = 0;              // the colour it turns the swatch to
  int64_t repainted_ns = 0;  // the swatch's repaint flushed (0: not seen)
  bool shown = false;        // a decoded picture showed it within the wait
};

int64_t Ns(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The host's picture trace ("pictrace" lines of the driver's log, picture_stream.h).
struct HostTrace {
  struct Kick {
    int64_t t;
    bool answered;
  };
  struct Picture {
    int64_t capture = 0, captured = 0;  // whole frames: the capture's start and end
    bool same = false, kick = false;
    int64_t queued = 0, drained = 0;
    int64_t bytes = 0;
  };
  std::vector<Kick> kicks;
  std::map<uint64_t, Picture> pictures;  // by number
  // Video: the pictures that went into the track, in order, and the captures held back for the
  // repaint under a click.
  struct Push {
    int64_t capture = 0, pushed = 0;
  };
  std::vector<Push> pushes;
  std::vector<int64_t> held;
  // Video: the pictures the screen encoder put out.
  struct Encoded {
    int64_t t = 0, bytes = 0, encode_us = 0;
    bool key = false;
    int qp = -1;
  };
  std::vector<Encoded> encoded;
  // Video: the rates the congestion control gave the encoder (bit/s, frames/s), and the pictures
  // its rate control dropped.
  struct Rates {
    int64_t t = 0, bps = 0;
    double fps = 0;
  };
  std::vector<Rates> rates;
  std::vector<int64_t> dropped;

  static HostTrace Parse(const std::vector<std::string>& log) {
    HostTrace h;
    Picture pending;  // the last capture, for the next picture queued
    for (const auto& line : log) {
      auto pos = line.find("pictrace ");
      if (pos == std::string::npos) continue;
      std::istringstream in(line.substr(pos + 9));
      std::string ev;
      in >> ev;
      if (ev == "kick") {
        Kick k{};
        int answered = 0;
        in >> k.t >> answered;
        k.answered = answered != 0;
        h.kicks.push_back(k);
      } else if (ev == "capture") {
        int same = 0, kick = 0;
        std::string held;
        pending = Picture{};
        in >> pending.capture >> pending.captured >> same >> kick >> held;
        pending.same = same != 0;
        pending.kick = kick != 0;
        if (held == "held") h.held.push_back(pending.capture);
      } else if (ev == "pushed") {
        Push p{.capture = pending.capture};
        in >> p.pushed;
        h.pushes.push_back(p);
        pending = Picture{};
      } else if (ev == "encoded") {
        Encoded e;
        int key = 0;
        in >> e.t >> e.bytes >> key >> e.encode_us >> e.qp;
        e.key = key != 0;
        h.encoded.push_back(e);
      } else if (ev == "rates") {
        Rates r;
        in >> r.t >> r.bps >> r.fps;
        h.rates.push_back(r);
      } else if (ev == "dropped") {
        int64_t t = 0;
        in >> t;
        h.dropped.push_back(t);
      } else if (ev == "queued") {
        uint64_t seq = 0;
        Picture p = pending;
        in >> p.queued >> seq >> p.bytes;
        h.pictures[seq] = p;
        pending = Picture{};
      } else if (ev == "drained") {
        int64_t t = 0;
        uint64_t seq = 0;
        in >> t >> seq;
        if (auto it = h.pictures.find(seq); it != h.pictures.end()) it->second.drained = t;
      }
    }
    return h;
  }
};

// The first picture decoded after the click that shows its colour; null: none.
const Viewer::Shown* FirstShowing(const std::vector<Viewer::Shown>& shown, const ClickRecord& c) {
  for (const auto& s : shown) {
    if (s.at >= c.at && s.blue == c.blue) return &s;
  }
  return nullptr;
}

// The first kick the host's stream saw at or after `at_ns`; null: none.
const HostTrace::Kick* FirstKick(const HostTrace& host, int64_t at_ns) {
  for (const auto& k : host.kicks) {
    if (k.t >= at_ns) return &k;
  }
  return nullptr;
}

// Where the time from a click to the decoded picture showing it went, as medians over the clicks
// of a run: the host's trace matched to the viewer's pictures by number (one ordered channel, so
// the n-th picture queued is the n-th decoded).
void PrintTimeline(const std::string& label, const std::vector<ClickRecord>& clicks,
                   const std::vector<Viewer::Shown>& shown, const HostTrace& host) {
  std::vector<double> to_repaint, to_kick, kick_to_capture, capture, queued_to_drained,
      drained_to_decoded, total, stale_capture_vs_repaint, kick_picture_link;
  size_t matched = 0, kick_showed = 0, kick_stale = 0, kick_stale_same = 0, kick_waited = 0;
  auto ms = [](int64_t ns) { return double(ns) / 1e6; };
  for (const auto& c : clicks) {
    if (!c.shown) continue;
    const int64_t at = Ns(c.at);
    const Viewer::Shown* show = FirstShowing(shown, c);
    if (show == nullptr) continue;
    auto pic = host.pictures.find(show->index);
    if (pic == host.pictures.end() || pic->second.drained == 0) continue;
    const HostTrace::Kick* kick = FirstKick(host, at);
    if (kick == nullptr || kick->t > pic->second.queued) continue;
    ++matched;
    const auto& p = pic->second;
    if (c.repainted_ns > 0) to_repaint.push_back(ms(c.repainted_ns - at));
    to_kick.push_back(ms(kick->t - at));
    const int64_t capture_at = p.capture > 0 ? p.capture : p.queued;
    kick_to_capture.push_back(ms(capture_at - kick->t));
    capture.push_back(ms(p.queued - capture_at));
    queued_to_drained.push_back(ms(p.drained - p.queued));
    drained_to_decoded.push_back(ms(Ns(show->at) - p.drained));
    total.push_back(ms(Ns(show->at) - at));
    if (!kick->answered) ++kick_waited;
    // The first picture queued after the kick: did it show the click?
    for (const auto& [seq, q] : host.pictures) {
      if (q.queued < kick->t) continue;
      if (seq == show->index) {
        ++kick_showed;
      } else {
        ++kick_stale;
        if (q.same) ++kick_stale_same;
        if (c.repainted_ns > 0 && q.capture > 0) {
          stale_capture_vs_repaint.push_back(ms(q.capture - c.repainted_ns));
        }
        if (q.drained > 0) kick_picture_link.push_back(ms(q.drained - q.queued));
      }
      break;
    }
  }
  auto med = [](const std::vector<double>& v) { return Percentile(v, 0.5); };
  std::fprintf(stderr,
               "timeline (%s): %zu of %zu clicks matched; medians ms: click→swatch repainted %.0f, "
               "click→kick at the host %.0f, kick→capture of the picture that showed it %.0f, "
               "capture+encode %.0f, queued→drained %.0f, drained→decoded %.0f, total %.0f\n",
               label.c_str(), matched, clicks.size(), med(to_repaint), med(to_kick),
               med(kick_to_capture), med(capture), med(queued_to_drained), med(drained_to_decoded),
               med(total));
  std::fprintf(stderr,
               "timeline (%s): kick answered at once %zu, waited for a drain %zu; first picture "
               "after the kick showed the click %zu, did not %zu (of them same as the last sent "
               "%zu; its capture minus the repaint, median %.0f ms; its queued→drained %.0f ms)\n",
               label.c_str(), matched - kick_waited, kick_waited, kick_showed, kick_stale,
               kick_stale_same, med(stale_capture_vs_repaint), med(kick_picture_link));
}

// The same for the video track, whose pictures the encoder may thin out: the picture that showed
// a click is taken to be the first pushed from a capture that started after the swatch repainted.
// Video: where the time from the viewer's answer to its first decoded picture went, on the host's
// trace; and when the last picture came over the channel (one still on the link when the answer
// came holds the track's first picture up behind it).
void PrintFirstPicture(const std::string& label, Clock::time_point answered,
                       Clock::time_point decoded, std::optional<Clock::time_point> last_channel,
                       const HostTrace& host) {
  const int64_t a = Ns(answered);
  auto ms = [a](int64_t t) { return double(t - a) / 1e6; };
  double capture = -1, pushed = -1;
  for (const auto& p : host.pushes) {
    if (p.pushed >= a) {
      capture = ms(p.capture);
      pushed = ms(p.pushed);
      break;
    }
  }
  std::string encoded = "none";
  for (const auto& e : host.encoded) {
    if (e.t >= a) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "%.0f (%s, %lld bytes, %.1f ms, qp %d)", ms(e.t),
                    e.key ? "key" : "delta", static_cast<long long>(e.bytes), e.encode_us / 1e3,
                    e.qp);
      encoded = buf;
      break;
    }
  }
  std::string channel = "none";
  if (last_channel) channel = std::to_string(std::lround(ms(Ns(*last_channel))));
  std::fprintf(stderr,
               "first picture (%s), ms from the answer: first capture %.0f, pushed %.0f, encoded "
               "%s, decoded %.0f; last picture over the channel %s\n",
               label.c_str(), capture, pushed, encoded.c_str(), ms(Ns(decoded)), channel.c_str());
}

// Video: the encoder's output around the switch to heavy content, in half seconds from a second
// before it, with the key frames and the packets the limit dropped.
void PrintSwitch(const std::string& label, Clock::time_point at, int seconds, uint64_t drops,
                 const HostTrace& host) {
  const int64_t t0 = Ns(at) - 1'000'000'000;
  const int slots = 2 * (seconds + 1);
  std::vector<int64_t> bytes(size_t(slots), 0);
  std::string keys;
  for (const auto& e : host.encoded) {
    if (e.t < t0) continue;
    const int64_t slot = (e.t - t0) / 500'000'000;
    if (slot >= slots) break;
    bytes[size_t(slot)] += e.bytes;
    if (e.key) {
      keys += " " + std::to_string((e.t - t0) / 1'000'000 - 1000) + " ms " +
              std::to_string(e.bytes / 1024) + " KiB;";
    }
  }
  std::string rates;
  for (int64_t b : bytes) rates += " " + std::to_string(b * 8 * 2 / 1000);
  std::vector<int64_t> drops_per(size_t(slots), 0);
  for (int64_t t : host.dropped) {
    if (t >= t0 && (t - t0) / 500'000'000 < slots) ++drops_per[size_t((t - t0) / 500'000'000)];
  }
  std::string dropped;
  for (int64_t n : drops_per) dropped += " " + std::to_string(n);
  // The rate the encoder was given, at most one change per 100 ms shown.
  std::string given;
  int64_t shown_at = -1;
  for (const auto& r : host.rates) {
    if (r.t < t0 || (r.t - t0) / 500'000'000 >= slots) continue;
    const int64_t ms = (r.t - t0) / 1'000'000 - 1000;
    if (shown_at >= 0 && ms - shown_at < 100) continue;
    shown_at = ms;
    given += " " + std::to_string(ms) + ":" + std::to_string(r.bps / 1000);
  }
  std::fprintf(stderr,
               "switch (%s): %llu packets dropped by the limit; encoder kbit/s per 500 ms from 1 s "
               "before:%s; frames its rate control dropped:%s; key frames (from the switch):%s; "
               "rates given (ms from the switch:kbit/s):%s\n",
               label.c_str(), static_cast<unsigned long long>(drops), rates.c_str(),
               dropped.c_str(), keys.empty() ? " none" : keys.c_str(), given.c_str());
}

void PrintVideoTimeline(const std::string& label, const std::vector<ClickRecord>& clicks,
                        const std::vector<Viewer::Shown>& shown, const HostTrace& host) {
  std::vector<double> to_repaint, to_kick, kick_to_capture, capture, pushed_to_decoded, total, held;
  size_t matched = 0;
  auto ms = [](int64_t ns) { return double(ns) / 1e6; };
  for (const auto& c : clicks) {
    if (!c.shown || c.repainted_ns == 0) continue;
    const int64_t at = Ns(c.at);
    const Viewer::Shown* show = FirstShowing(shown, c);
    const HostTrace::Kick* kick = FirstKick(host, at);
    const HostTrace::Push* push = nullptr;
    for (const auto& p : host.pushes) {
      if (p.capture >= c.repainted_ns) {
        push = &p;
        break;
      }
    }
    if (show == nullptr || kick == nullptr || push == nullptr || Ns(show->at) < push->pushed) {
      continue;
    }
    ++matched;
    to_repaint.push_back(ms(c.repainted_ns - at));
    to_kick.push_back(ms(kick->t - at));
    kick_to_capture.push_back(ms(push->capture - kick->t));
    capture.push_back(ms(push->pushed - push->capture));
    pushed_to_decoded.push_back(ms(Ns(show->at) - push->pushed));
    total.push_back(ms(Ns(show->at) - at));
    held.push_back(double(std::count_if(host.held.begin(), host.held.end(), [&](int64_t t) {
      return t >= kick->t && t <= push->capture;
    })));
  }
  auto med = [](const std::vector<double>& v) { return Percentile(v, 0.5); };
  std::fprintf(stderr,
               "timeline (%s): %zu of %zu clicks matched; medians ms: click→swatch repainted %.0f, "
               "click→kick at the host %.0f, kick→capture of the picture that showed it %.0f "
               "(captures held for the repaint %.0f), capture+convert %.0f, pushed→decoded "
               "(encode, link, decode) %.0f, total %.0f\n",
               label.c_str(), matched, clicks.size(), med(to_repaint), med(to_kick),
               med(kick_to_capture), med(held), med(capture), med(pushed_to_decoded), med(total));
}

struct Row {
  std::string streams, mode;
  double mbit = 0;
  double fps = 0, link_mbit = 0;
  double ping50 = 0, ping95 = 0;
  size_t pings = 0, unanswered = 0;
  double click50 = 0, click95 = 0;
  size_t clicks = 0, missed = 0;
  double cpu = 0;
  double still_cpu = 0, still_fps = 0, still_mbit = 0;
  double lo_mbit = 0;                       // every packet on the loopback, moving screen
  double first_video_ms = -1;               // video: answer to first decoded picture
  double switch50 = -1, switch95 = -1;      // video: input to picture after the switch to heavy
  double heavy_fps = 0, heavy_lo_mbit = 0;  // video: during those seconds
  size_t switch_clicks = 0, switch_missed = 0;
  bool ok = false;
};

std::string RateName(double mbit) {
  if (mbit <= 0) return "unlimited";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g Mbit/s", mbit);
  return buf;
}

void PrintRow(const Row& r) {
  std::printf(
      "| %-5s | %-5s | %-11s | %5.1f | %6.2f | %6.2f | %5.0f / %5.0f (%zu, %zu lost) | %5.0f / "
      "%5.0f (%zu, %zu missed) | %5.0f | %5.1f | %5.0f | %4.1f | %6.3f |",
      r.streams.c_str(), r.mode.c_str(), RateName(r.mbit).c_str(), r.fps, r.link_mbit, r.lo_mbit,
      r.ping50, r.ping95, r.pings, r.unanswered, r.click50, r.click95, r.clicks, r.missed, r.cpu,
      r.fps > 0 ? r.cpu / r.fps : 0.0, r.still_cpu, r.still_fps, r.still_mbit);
  if (r.first_video_ms >= 0) {
    std::printf(" %5.0f |", r.first_video_ms);
  } else {
    std::printf(" — |");
  }
  if (r.switch_clicks + r.switch_missed > 0) {
    std::printf(" %5.0f / %5.0f (%zu, %zu missed) | %4.1f | %6.2f |", r.switch50, r.switch95,
                r.switch_clicks, r.switch_missed, r.heavy_fps, r.heavy_lo_mbit);
  } else {
    std::printf(" — | — | — |");
  }
  std::printf("\n");
  std::fflush(stdout);
}

void PrintHeader() {
  std::printf(
      "| pace  | mode  | link        | fps   | channel picture Mbit/s | loopback Mbit/s | ping p50 "
      "/ "
      "p95 ms (n, lost) | click→picture p50 / p95 ms (n, missed) | host CPU ms/s | host CPU "
      "ms/frame | still: host CPU ms/s | still fps | still channel Mbit/s | video: answer→first "
      "picture ms | after light→heavy: click→picture p50 / p95 ms | heavy fps | heavy loopback "
      "Mbit/s |\n"
      "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
}

// The scene, the server and the viewer's side shared by all runs.
struct Bench {
  Options opt;
  std::unique_ptr<testsupport::Xvfb> xvfb;
  std::unique_ptr<testsupport::ClickSwatch> swatch;
  std::unique_ptr<testsupport::MovingBlock> block;
  std::unique_ptr<HeavyContent> heavy;
  std::unique_ptr<testsupport::SignalServerProcess> server;
  std::shared_ptr<benchsupport::ChannelTap> tap = std::make_shared<benchsupport::ChannelTap>();
  PingBook pings;
  int run = 0;
};

Row RunOne(Bench& b, const std::string& streams, const std::string& mode, double mbit) {
  Row row{.streams = streams, .mode = mode, .mbit = mbit};
  const bool video = IsVideo(mode);
  if (auto limited = benchsupport::LimitLoopback(mbit); !limited) {
    std::fprintf(stderr, "%s\n", limited.error().message().c_str());
    return row;
  }
  ++b.run;
  const std::string host_id = std::to_string(100200300 + b.run);
  const std::string viewer_id = std::to_string(222200000 + b.run);
  std::unique_ptr<testsupport::SessionDriver> host;
  {
    Pinned pinned(b.opt.host_cpus);
    std::vector<std::string> args{
        "--peer-id",   host_id, "--signaling",  b.server->WsURL(),
        "--host-code", kCode,   "--mode",       video ? b.opt.fallback : mode,
        "--dialogs",   "deny",  "--real-screen"};
    if (streams == "fixed") args.push_back("--fixed-rate");
    if (streams == "nowait") args.push_back("--no-repaint-wait");
    if (streams == "libvp8") args.push_back("--library-vp8");
    if (b.opt.pacing_log) args.push_back("--picture-trace");
    if (video) {
      args.insert(args.end(), {"--video-ports", "--video-codec", mode});
    }
    host = std::make_unique<testsupport::SessionDriver>(
        args, std::vector<std::string>{"DISPLAY=" + b.xvfb->display()});
  }
  if (!host->WaitForStatus(kReady, 20s)) {
    std::fprintf(stderr, "host did not reach signaling\n");
    return row;
  }
  b.block->Pause(false);
  b.heavy->On(false);
  Viewer viewer(viewer_id, b.server->WsURL(), b.tap, video ? host.get() : nullptr);
  std::optional<std::pair<Clock::time_point, Clock::time_point>> first_video_at;
  std::optional<Clock::time_point> last_channel_picture;
  if (!viewer.Connect(host_id)) {
    std::fprintf(stderr, "viewer did not connect\n");
    return row;
  }
  if (video) {
    if (!viewer.WaitForVideo(15s)) {
      std::fprintf(stderr, "no video picture\n");
      return row;
    }
    row.first_video_ms = viewer.FirstVideoMs().value_or(-1);
    first_video_at = viewer.FirstVideoAt();
    last_channel_picture = viewer.LastChannelPictureAt();
  }
  std::this_thread::sleep_for(std::chrono::seconds(b.opt.warmup));
  b.pings.Take();

  // Moving screen: pings from a thread of their own, clicks from this one.
  const Clock::time_point t0 = Clock::now();
  const double cpu0 = ProcessCpuMs(host->pid());
  const uint64_t drops0 = benchsupport::LoopbackDrops();
  const uint64_t pictures0 = viewer.pictures(), bytes0 = b.tap->PictureBytes();
  const uint64_t lo0 = LoopbackBytes();
  std::atomic<bool> pinging{true};
  std::thread pinger([&] {
    auto next = Clock::now();
    for (int64_t seq = 1; pinging; ++seq) {
      b.pings.Sent(seq, Clock::now());
      b.tap->SendPing(seq);
      next += 100ms;
      std::this_thread::sleep_until(next);
    }
  });
  std::vector<double> clicks;
  std::vector<ClickRecord> records;
  viewer.KeepShown();
  // Per click, the pictures decoded before the first that showed it (the one in flight at the
  // click, or one captured before the swatch repainted): 0, 1, 2 and more.
  uint64_t stale[3] = {};
  for (int i = 0; Clock::now() - t0 < std::chrono::seconds(b.opt.seconds); ++i) {
    bool blue = b.swatch->presses() % 2 == 0;  // what the next press shows
    auto at = Clock::now();
    const uint64_t before = viewer.pictures();
    viewer.Click();
    ClickRecord rec{.at = at, .blue = blue ? 1 : 0};
    if (viewer.WaitForSwatch(blue, 10s)) {
      clicks.push_back(Ms(Clock::now() - at));
      ++stale[std::min<uint64_t>(viewer.pictures() - before - 1, 2)];
      rec.shown = true;
    } else {
      ++row.missed;
    }
    if (int64_t r = b.swatch->repainted_ns(); r >= Ns(at)) rec.repainted_ns = r;
    records.push_back(rec);
    // Not in step with the host's 100 ms frame clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + (i * 137) % 400));
  }
  pinging = false;
  pinger.join();
  const auto shown = viewer.TakeShown();
  const double elapsed = Seconds(Clock::now() - t0);
  row.cpu = (ProcessCpuMs(host->pid()) - cpu0) / elapsed;
  const uint64_t drops = benchsupport::LoopbackDrops() - drops0;
  row.fps = double(viewer.pictures() - pictures0) / elapsed;
  row.link_mbit = double(b.tap->PictureBytes() - bytes0) * 8 / 1e6 / elapsed;
  row.lo_mbit = double(LoopbackBytes() - lo0) * 8 / 1e6 / elapsed;
  row.clicks = clicks.size();
  row.click50 = Percentile(clicks, 0.5);
  row.click95 = Percentile(clicks, 0.95);

  // Unchanged screen; late echoes of the last pings still count meanwhile.
  b.block->Pause(true);
  std::this_thread::sleep_for(3s);
  auto [rtts, unanswered] = b.pings.Take();
  row.pings = rtts.size();
  row.unanswered = unanswered;
  row.ping50 = Percentile(rtts, 0.5);
  row.ping95 = Percentile(rtts, 0.95);
  const Clock::time_point s0 = Clock::now();
  const double scpu0 = ProcessCpuMs(host->pid());
  const uint64_t spictures0 = viewer.pictures(), sbytes0 = b.tap->PictureBytes();
  std::this_thread::sleep_for(std::chrono::seconds(b.opt.still));
  const double selapsed = Seconds(Clock::now() - s0);
  row.still_cpu = (ProcessCpuMs(host->pid()) - scpu0) / selapsed;
  row.still_fps = double(viewer.pictures() - spictures0) / selapsed;
  row.still_mbit = double(b.tap->PictureBytes() - sbytes0) * 8 / 1e6 / selapsed;

  // Light content (the block moving) long enough for the bandwidth estimate to drift, then heavy
  // content; input to picture over the seconds after the switch.
  std::optional<Clock::time_point> switch_at;
  uint64_t switch_drops = 0;
  if (video && b.opt.switch_seconds > 0) {
    b.block->Pause(false);
    std::this_thread::sleep_for(std::chrono::seconds(b.opt.switch_seconds));
    const Clock::time_point h0 = Clock::now();
    const uint64_t hpictures0 = viewer.pictures(), hlo0 = LoopbackBytes();
    const uint64_t hdrops0 = benchsupport::LoopbackDrops();
    switch_at = h0;
    b.heavy->On(true);
    std::vector<double> heavy_clicks;
    for (int i = 0; Clock::now() - h0 < std::chrono::seconds(b.opt.switch_seconds); ++i) {
      bool blue = b.swatch->presses() % 2 == 0;
      auto at = Clock::now();
      viewer.Click();
      if (viewer.WaitForSwatch(blue, 10s)) {
        heavy_clicks.push_back(Ms(Clock::now() - at));
      } else {
        ++row.switch_missed;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200 + (i * 137) % 300));
    }
    const double helapsed = Seconds(Clock::now() - h0);
    switch_drops = benchsupport::LoopbackDrops() - hdrops0;
    b.heavy->On(false);
    row.heavy_fps = double(viewer.pictures() - hpictures0) / helapsed;
    row.heavy_lo_mbit = double(LoopbackBytes() - hlo0) * 8 / 1e6 / helapsed;
    row.switch_clicks = heavy_clicks.size();
    row.switch50 = Percentile(heavy_clicks, 0.5);
    row.switch95 = Percentile(heavy_clicks, 0.95);
    // The desktop as it was for the next run: its background (cleared by the content's thread)
    // and its text.
    std::this_thread::sleep_for(200ms);
    benchsupport::DrawDesktopText(b.xvfb->display(), benchsupport::Scene::kDesktop);
  }
  row.ok = true;
  if (b.opt.pacing_log) {
    std::fprintf(stderr, "link (%s %s, %s): %llu packets dropped by the limit while moving\n",
                 streams.c_str(), mode.c_str(), RateName(mbit).c_str(),
                 static_cast<unsigned long long>(drops));
    std::fprintf(stderr,
                 "clicks (%s %s, %s): pictures before the one that showed it: 0: %llu, 1: %llu, "
                 "2 or more: %llu\n",
                 streams.c_str(), mode.c_str(), RateName(mbit).c_str(),
                 static_cast<unsigned long long>(stale[0]),
                 static_cast<unsigned long long>(stale[1]),
                 static_cast<unsigned long long>(stale[2]));
    const auto log = host->Log();
    if (mode == "jpeg" || mode == "tiles") {
      PrintTimeline(streams + " " + mode + ", " + RateName(mbit), records, shown,
                    HostTrace::Parse(log));
    } else {
      const std::string label = streams + " " + mode + ", " + RateName(mbit);
      const HostTrace trace = HostTrace::Parse(log);
      PrintVideoTimeline(label, records, shown, trace);
      if (first_video_at) {
        PrintFirstPicture(label, first_video_at->first, first_video_at->second,
                          last_channel_picture, trace);
      }
      if (switch_at) PrintSwitch(label, *switch_at, b.opt.switch_seconds, switch_drops, trace);
    }
    for (const auto& line : log) {
      if (b.opt.pacing_log >= 2 && line.find("pictrace ") != std::string::npos) {
        std::fprintf(stderr, "%s\n", line.c_str());
      }
      if (line.find("картинка под канал") != std::string::npos) {
        std::fprintf(stderr, "host (%s %s, %s): %s\n", streams.c_str(), mode.c_str(),
                     RateName(mbit).c_str(), line.c_str());
      }
    }
  }
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = Parse(argc, argv);
  if (!parsed) {
    std::fprintf(
        stderr,
        "usage: session_link_bench [--rates 4,8,20,0] [--modes jpeg,tiles] [--seconds N]"
        " [--still N] [--warmup N] [--repeat N] [--host-cpus LIST]"
        " [--viewer-cpus LIST] [--streams paced,fixed,nowait,libvp8] [--pacing-log 1] [--switch N]"
        " [--block-ms N] [--fallback MODE]\n");
    return 2;
  }
  if (std::string problem = benchsupport::PrivateNamespaceProblem(); !problem.empty()) {
    std::fprintf(stderr, "refusing to run: %s\n", problem.c_str());
    return 1;
  }
  // Setting a limit needs the namespace's own network administration right (unshare -r gives it).
  if (auto limited =
          benchsupport::LimitLoopback(1000).and_then([] { return benchsupport::LimitLoopback(0); });
      !limited) {
    std::fprintf(stderr, "refusing to run, the loopback cannot be limited: %s\n",
                 limited.error().message().c_str());
    return 1;
  }
  Bench b;
  b.opt = *parsed;
  Pinned viewer_side(b.opt.viewer_cpus);

  testsupport::TempDir dir, home;
  base::testing::OverrideExecutablePath(dir.File("velmira"));
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home.path() + "/.config").c_str(), 1);

  {
    Pinned host_side(b.opt.host_cpus);
    b.xvfb = std::make_unique<testsupport::Xvfb>();
  }
  auto pixels = benchsupport::DesktopPixels(benchsupport::Scene::kDesktop);
  b.xvfb->PaintRoot(pixels.data(), benchsupport::kSceneW, benchsupport::kSceneH);
  benchsupport::DrawDesktopText(b.xvfb->display(), benchsupport::Scene::kDesktop);
  b.swatch = std::make_unique<testsupport::ClickSwatch>(b.xvfb->display(), kSwatchX, kSwatchY,
                                                        kSwatchW, kSwatchH, kRed, kBlue);
  // Along the wallpaper strip above the windows.
  b.block = std::make_unique<testsupport::MovingBlock>(
      b.xvfb->display(),
      testsupport::MovingBlock::Path{
          .x0 = 0, .x1 = 1860, .y = 4, .every = std::chrono::milliseconds(b.opt.block_ms)});
  b.heavy = std::make_unique<HeavyContent>(b.xvfb->display());

  auto server = testsupport::SignalServerProcess::Start();
  if (!server) {
    std::fprintf(stderr, "velmira-signal: %s\n", server.error().message().c_str());
    return 1;
  }
  b.server = std::move(*server);
  b.tap->on_echo = [&b](int64_t seq, Clock::time_point at) { b.pings.Echo(seq, at); };

  std::printf(
      "session_link_bench: 1920x1080 desktop (text, photo, block moving every %d ms), tbf burst "
      "64kbit latency 200ms; %d s measured + %d s unchanged per run, %d s warm-up\n",
      b.opt.block_ms, b.opt.seconds, b.opt.still, b.opt.warmup);
  std::vector<Row> rows;
  PrintHeader();
  for (int r = 0; r < b.opt.repeat; ++r) {
    for (const auto& streams : b.opt.streams) {
      for (const auto& mode : b.opt.modes) {
        for (double mbit : b.opt.rates) {
          Row row = RunOne(b, streams, mode, mbit);
          if (!row.ok) {
            std::fprintf(stderr, "run %s %s at %s failed\n", streams.c_str(), mode.c_str(),
                         RateName(mbit).c_str());
            continue;
          }
          PrintRow(row);
          rows.push_back(row);
        }
      }
    }
  }
  benchsupport::LimitLoopback(0);
  return rows.empty() ? 1 : 0;
}
