// velmira-session-driver: one copy of the connection controller in a process of its own, for the
// session's multi-process tests. It runs the real session (real signaling client, real WebRTC
// peers, real host objects) with a stand-in window (FakeSessionUi), a stand-in screen
// (FakeCapturer with coloured bars and a moving square) and a recording injector, in the data
// folder given by --dir (the folder the program's executable would sit in). With --real-screen it
// captures and injects into the X display of $DISPLAY instead, as the program does (the
// benchmarks' host).
// With --fixed-rate its picture streams send at the fixed frame rate whatever the link, as before
// they paced themselves (the benchmarks' "before"). With --old-file-rule its host objects receive
// files by the rule of older hosts (any other message between the chunks drops the file). With
// --picture-trace the paced and video streams log their events ("pictrace ..." lines,
// picture_stream.h), and so does the screen's video encoder (p2p::testing::SetEncodeTrace); with
// --no-repaint-wait they answer a click with the first capture after it, as before they waited
// for the repaint under the pointer; with --library-vp8 its video track uses the library's own
// VP8 encoder instead of the screen encoder.
//
// Commands arrive one per line on the FIFO given by --commands:
//   connect <peer> <code|-> <remember 0|1>   diag <peer> <code|->   disconnect
//   dialog <index> <allow|deny>               input <event json>    file <name|-> <path>
//   online <peer>                             peers                 dialogs
//   ping                                      type-flood <seconds>  stop
//   cancel-file (stops the file under way)    ext-hello             ext <json>
// Everything that happens is printed to standard output, one line each, flushed at once:
//   "ui <event>" (what FakeSessionUi records; line breaks inside written as \n),
//   "picture <bytes>", "decoded <w> <h> <r> <g> <b>" (a picture of the video track, with the colour
//   low in its first bar), "injected <call>", "file ok" (handed to the channel) / "file saved
//   <name>" (confirmed by the host) / "file error <text>", "file progress" (once per file, after
//   its first chunk), "online <peer> <0|1>", "input sent" / "input none", "peers <count>
//   <numbers…>" (the session's table of peers), "dialogs <open> <shown>" (permission dialogs not
//   answered yet, and all shown), "ping sent <seq>" / "ping none" (a ping on the channel of the
//   last "connect"), "echo <seq> <round trip in µs>", "type-flood <events> input-off|timed" (when a
//   flood has ended: the view stopped taking input, or the time was up), "ready" (commands are
//   read), "stopped" (Stop has returned).
// "type-flood" types characters into the outbound connection as fast as the view can hand them
// on, each one new (it cycles through 4096 CJK ideographs), as a hostile viewer pushing input
// faster than any host injects it, until the time is up or the view stops taking input; it runs
// on a thread of its own while commands go on.
// Video is off unless --video (or --video-ports) is given: other tests count the pictures on the
// channel. With --video-ports the session's video port is one the caller carries
// (relayed_extension_port.h): "ext-port" once this side names the feature, "ext <json>" for each
// message it sends; the commands "ext-hello" (the other side named it too) and "ext <json>" bring
// the other side's. The program log goes to standard error.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/runtime.h"
#include "config/config.h"
#include "fake_session_ui.h"
#include "host/fake_platform.h"
#include "host/picture_stream.h"
#include "old_rule_file_receiver.h"
#include "p2p/ping.h"
#include "p2p/rtc_tuning.h"
#include "relayed_extension_port.h"
#include "session/attempt_observer.h"
#include "session/controller.h"
#include "session/session.h"
#include "storage/program_settings.h"

namespace {

std::mutex out_mu;

void Print(const std::string& line) {
  std::string escaped;
  for (char c : line) {
    if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  std::lock_guard lock(out_mu);
  std::fwrite(escaped.data(), 1, escaped.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

struct Options {
  std::map<std::string, std::string> values;
  std::string Get(const std::string& key, const std::string& fallback = "") const {
    auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
  }
  bool Flag(const std::string& key) const { return values.count(key) > 0; }
};

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) != 0) continue;
    a = a.substr(2);
    if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
      o.values[a] = argv[++i];
    } else {
      o.values[a] = "";
    }
  }
  return o;
}

// Vertical bars of six colours, so a decoded picture shows whether the right screen arrived.
screen::RGBAImage Pattern(int w, int h) {
  screen::RGBAImage img(screen::Rect{0, 0, w, h});
  static const uint8_t colours[6][3] = {{220, 30, 30},  {30, 200, 40},  {40, 60, 220},
                                        {230, 220, 40}, {200, 40, 200}, {30, 210, 210}};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* c = colours[(x * 6) / w];
      uint8_t* p = img.PixAt(x, y);
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
      p[3] = 255;
    }
  }
  return img;
}

std::string Arg(const std::string& s) {
  return s == "-" ? std::string() : s;
}

class OldRulePlatform : public testsupport::FakePlatform {
 public:
  using FakePlatform::FakePlatform;
  std::unique_ptr<p2p::HostFileReceiver> NewFileReceiver() override {
    return std::make_unique<testsupport::OldRuleFileReceiver>(FileSaver());
  }
};

// Watches the attempts of "connect": keeps the open channel for "ping" and prints the echoes.
class pingWatch final : public session::attemptObserver {
 public:
  void channelOpen(const std::shared_ptr<p2p::DataChannel>& dc, bool) override {
    std::lock_guard lock(mu_);
    channel_ = dc;
  }
  void pingEcho(const std::string& msg, std::chrono::steady_clock::time_point arrived) override {
    auto seq = p2p::ParsePingSeq(msg);
    if (!seq) return;
    std::chrono::steady_clock::time_point sent;
    {
      std::lock_guard lock(mu_);
      auto it = sent_.find(*seq);
      if (it == sent_.end()) return;
      sent = it->second;
      sent_.erase(it);
    }
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(arrived - sent).count();
    Print("echo " + std::to_string(*seq) + " " + std::to_string(us));
  }
  void Ping() {
    std::shared_ptr<p2p::DataChannel> dc;
    int64_t seq;
    {
      std::lock_guard lock(mu_);
      dc = channel_.lock();
      seq = ++seq_;
      if (dc) sent_[seq] = std::chrono::steady_clock::now();
    }
    if (!dc || !dc->Send(p2p::BuildPing(seq))) {
      Print("ping none");
      return;
    }
    Print("ping sent " + std::to_string(seq));
  }

 private:
  std::mutex mu_;
  std::weak_ptr<p2p::DataChannel> channel_;
  int64_t seq_ = 0;
  std::map<int64_t, std::chrono::steady_clock::time_point> sent_;
};

}  // namespace

int main(int argc, char** argv) {
  Options opt = Parse(argc, argv);
  const std::string dir = opt.Get("dir");
  const std::string fifo = opt.Get("commands");
  if (dir.empty() || fifo.empty()) {
    std::cerr << "usage: velmira-session-driver --dir D --commands FIFO --peer-id N --signaling URL"
                 " [--host-code C] [--mode M] [--host-view-only] [--outbound-view-only]"
                 " [--dialogs allow|deny|wait] [--attempt-timeout-ms N]"
                 " [--permission-timeout-ms N] [--real-screen] [--fixed-rate] [--picture-trace]"
                 " [--no-repaint-wait] [--library-vp8]"
                 " [--turn-url U --turn-user N --turn-pass P] [--old-file-rule] [--video-ports]"
                 " [--video-codec vp8|vp9]\n";
    return 2;
  }
  base::testing::OverrideExecutablePath(dir + "/velmira");
  if (opt.Flag("fixed-rate")) host::testing::UseFixedRateStreams(true);
  if (opt.Flag("no-repaint-wait")) host::testing::WaitForRepaintAtClicks(false);
  if (opt.Flag("library-vp8")) p2p::testing::UseLibraryVp8Encoder(true);
  if (opt.Flag("picture-trace")) {
    host::testing::SetPictureTrace(
        [](const std::string& line) { base::LogMessage("pictrace " + line); });
    p2p::testing::SetEncodeTrace(
        [](const std::string& line) { base::LogMessage("pictrace " + line); });
  }

  config::AppConfig cfg;
  cfg.PeerID = opt.Get("peer-id", "111111111");
  cfg.SignalingURL = opt.Get("signaling");
  if (opt.Flag("turn-url")) {
    cfg.TURN = config::TURNConfig{.Urls = {opt.Get("turn-url")},
                                  .Username = opt.Get("turn-user"),
                                  .Password = opt.Get("turn-pass")};
  }
  if (auto saved = config::Save(config::ConfigPath(), cfg); !saved) {
    std::cerr << "config: " << saved.error().message() << "\n";
    return 1;
  }
  storage::ProgramSettings settings = storage::DefaultProgramSettings();
  settings.HostAccessCode = opt.Get("host-code");
  settings.StreamMode = opt.Get("mode", "jpeg");
  settings.HostViewerOnly = opt.Flag("host-view-only");
  settings.OutboundViewerOnly = opt.Flag("outbound-view-only");
  settings.VideoCodec = opt.Get("video-codec", "vp8");
  // Off unless asked for: the other tests count the pictures on the channel.
  settings.VideoStream = opt.Flag("video") || opt.Flag("video-ports");
  if (auto saved = storage::SaveProgramSettings(&settings); !saved) {
    std::cerr << "settings: " << saved.error().message() << "\n";
    return 1;
  }

  // The stand-in screen and injector, unless the platform's serve $DISPLAY.
  const bool real_screen = opt.Flag("real-screen");
  auto capturer = std::make_shared<testsupport::FakeCapturer>(640, 360);
  capturer->SetDesktop(Pattern(640, 360));
  // A white square moves along the top of the screen five times a second, so the tile sender has
  // changes to send after its first picture.
  std::atomic<bool> animating{!real_screen};
  std::thread animation([&] {
    const screen::RGBAImage still = Pattern(640, 360);
    for (int step = 0; animating; ++step) {
      screen::RGBAImage frame = still.Clone();  // copies share pixels
      int x0 = (step * 40) % 600;
      for (int y = 0; y < 40; ++y) {
        for (int x = x0; x < x0 + 40; ++x) std::memset(frame.PixAt(x, y), 255, 4);
      }
      capturer->SetDesktop(std::move(frame));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  auto injector = std::make_shared<testsupport::RecordingInjector>();
  std::unique_ptr<testsupport::FakePlatform> fake_platform =
      opt.Flag("old-file-rule") ? std::make_unique<OldRulePlatform>(capturer, injector)
                                : std::make_unique<testsupport::FakePlatform>(capturer, injector);
  std::unique_ptr<host::Platform> real_platform;
  if (real_screen) real_platform = host::NewPlatform();
  host::Platform& platform = real_screen ? *real_platform : *fake_platform;
  base::Runtime runtime;

  std::string dialogs = opt.Get("dialogs", "wait");
  testsupport::FakeSessionUi ui(dialogs == "allow"  ? testsupport::FakeSessionUi::Dialogs::Allow
                                : dialogs == "deny" ? testsupport::FakeSessionUi::Dialogs::Deny
                                                    : testsupport::FakeSessionUi::Dialogs::Wait);
  ui.on_event = [](const std::string& e) { Print("ui " + e); };
  ui.on_picture = [](const std::string& jpeg) { Print("picture " + std::to_string(jpeg.size())); };
  // A picture of the video track: its size and the colour low in the first bar, below the square.
  ui.on_decoded = [](const screen::RGBAImage& img) {
    const uint8_t* p = img.PixAt(img.Width() / 12, img.Height() * 3 / 4);
    Print("decoded " + std::to_string(img.Width()) + " " + std::to_string(img.Height()) + " " +
          std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]));
  };

  session::SessionTimings timings;
  if (opt.Flag("attempt-timeout-ms")) {
    timings.attempt_timeout =
        std::chrono::milliseconds(std::atoi(opt.Get("attempt-timeout-ms").c_str()));
  }
  if (opt.Flag("permission-timeout-ms")) {
    timings.permission_timeout =
        std::chrono::milliseconds(std::atoi(opt.Get("permission-timeout-ms").c_str()));
  }
  // The connection's video port, when the caller carries its messages.
  std::mutex port_mu;
  std::shared_ptr<testsupport::RelayedExtensionPort> port;
  auto current_port = [&] {
    std::lock_guard lock(port_mu);
    return port;
  };
  session::controllerParts parts;
  if (opt.Flag("video-ports")) {
    parts.videoPorts =
        [&](const std::shared_ptr<p2p::ExtensionChannel>&) -> std::shared_ptr<p2p::ExtensionPort> {
      auto made = std::make_shared<testsupport::RelayedExtensionPort>(
          [](const std::string& json) { Print("ext " + json); });
      {
        std::lock_guard lock(port_mu);
        port = made;
      }
      Print("ext-port");
      return made;
    };
  }
  std::unique_ptr<session::session> s =
      std::make_unique<session::controller>(cfg, &ui, runtime, platform, timings, std::move(parts));
  s->Start();

  // What the host objects hand the injector, as it happens.
  std::atomic<bool> done{false};
  std::thread injected([&] {
    size_t seen = 0;
    while (!done) {
      auto calls = injector->Calls();
      for (; seen < calls.size(); ++seen) Print("injected " + calls[seen]);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  // Read and write: the open never waits for a writer and the read never sees end-of-file.
  int fd = ::open(fifo.c_str(), O_RDWR);
  if (fd < 0) {
    std::cerr << "commands: " << std::strerror(errno) << "\n";
    return 1;
  }
  Print("ready");
  std::vector<std::thread> background;
  std::shared_ptr<pingWatch> pings;  // of the last "connect
  std::string buffer;
  bool stopping = false;
  while (!stopping) {
    char chunk[4096];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, size_t(n));
    size_t nl;
    while (!stopping && (nl = buffer.find('\n')) != std::string::npos) {
      std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      std::istringstream in(line);
      std::string cmd;
      in >> cmd;
      if (cmd == "connect") {
        std::string peer, code;
        int remember = 0;
        in >> peer >> code >> remember;
        pings = std::make_shared<pingWatch>();
        s->connectOutbound(peer, pings, Arg(code), remember != 0);
      } else if (cmd == "diag") {
        std::string peer, code;
        in >> peer >> code;
        s->RunDiagnostics(peer, Arg(code));
      } else if (cmd == "disconnect") {
        s->DisconnectOutbound();
      } else if (cmd == "dialog") {
        size_t index = 0;
        std::string answer;
        in >> index >> answer;
        ui.AnswerDialog(index, answer == "allow");
      } else if (cmd == "input") {
        std::string json;
        std::getline(in >> std::ws, json);
        Print(ui.SendInput(json) ? "input sent" : "input none");
      } else if (cmd == "file") {
        std::string name, path;
        in >> name >> path;
        // "-" stands for a name of spaces only.
        background.emplace_back([&s, name = name == "-" ? std::string("   ") : name, path] {
          auto bytes = base::ReadFile(path);
          if (!bytes) {
            Print("file error " + bytes.error().message());
            return;
          }
          auto progressed = std::make_shared<std::atomic<bool>>(false);
          auto sent =
              s->SendOutboundFile(name, std::move(*bytes), [progressed](uint64_t, uint64_t) {
                if (!progressed->exchange(true)) Print("file progress");
              });
          if (!sent) {
            Print("file error " + sent.error().message());
          } else if (sent->confirmed) {
            Print("file saved " + sent->savedName);
          } else {
            Print("file ok");
          }
        });
      } else if (cmd == "cancel-file") {
        s->CancelOutboundFile();
      } else if (cmd == "online") {
        std::string peer;
        in >> peer;
        Print("online " + peer + " " + (s->QueryPeerOnline(peer) ? "1" : "0"));
      } else if (cmd == "ext-hello") {
        if (auto p = current_port()) p->Hello();
      } else if (cmd == "ext") {
        std::string json;
        std::getline(in >> std::ws, json);
        if (auto p = current_port()) p->Deliver(json);
      } else if (cmd == "peers") {
        // The controller's table, a read for tests.
        auto numbers = dynamic_cast<session::controller&>(*s).peerNumbers();
        std::string line = "peers " + std::to_string(numbers.size());
        for (const auto& n : numbers) line += " " + n;
        Print(line);
      } else if (cmd == "dialogs") {
        Print("dialogs " + std::to_string(ui.OpenDialogs()) + " " +
              std::to_string(ui.DialogCount()));
      } else if (cmd == "ping") {
        if (pings) {
          pings->Ping();
        } else {
          Print("ping none");
        }
      } else if (cmd == "type-flood") {
        double seconds = 0;
        in >> seconds;
        background.emplace_back([&ui, seconds] {
          auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(seconds));
          size_t sent = 0, next = 0;
          bool inputOff = false;
          std::vector<std::string> batch(256);
          while (!inputOff && std::chrono::steady_clock::now() < until) {
            for (std::string& e : batch) {
              e = "{\"t\":\"kr\",\"r\":" + std::to_string(0x4E00 + next++ % 4096) + "}";
            }
            if (ui.SendInputs(batch)) {
              sent += batch.size();
            } else {
              inputOff = true;
            }
          }
          Print("type-flood " + std::to_string(sent) + (inputOff ? " input-off" : " timed"));
        });
      } else if (cmd == "stop") {
        stopping = true;
      }
    }
  }
  for (auto& t : background) t.join();
  s->Stop();
  ui.MarkStopped();
  Print("stopped");
  // Anything the session still shows now is recorded as "late"; give it a moment to surface.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  s.reset();
  done = true;
  injected.join();
  animating = false;
  animation.join();
  ::close(fd);
  return 0;
}
