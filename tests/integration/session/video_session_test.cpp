// Two copies of the connection controller in one process, meeting through a real velmira-signal
// and connecting with real WebRTC peers, their extension messages carried by an in-memory pair
// of ports (extension_port_pair.h): the screen as a video track between them, the decoded
// pictures in the viewer's view, and the ways back to pictures on the channel, none of which ends
// the connection. Every SDP of signaling is recorded: none may carry a media line of video.
//
// Both copies share the settings file of this process (one executable path), so "video off" is
// off on both.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/runtime.h"
#include "config/config.h"
#include "extension_port_pair.h"
#include "host/fake_platform.h"
#include "loopback_network.h"
#include "p2p/peer.h"
#include "p2p/rtc_tuning.h"
#include "screen/fake_capturer.h"
#include "screen/recording_injector.h"
#include "session/controller.h"
#include "session/fake_session_ui.h"
#include "signal_server_process.h"
#include "storage/program_settings.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Side = testsupport::ExtensionPortPair::Side;

constexpr char kHostID[] = "100200300";
constexpr char kViewerID[] = "222222222";
constexpr char kCode[] = "Ключ42";
constexpr char kReady[] = "Готово — можно принимать входящие и подключаться к другим";
constexpr int kW = 640, kH = 360;

// Four quadrants of flat colour, and a white square in the top-left one whose place follows
// `step`, so the screen changes.
const uint8_t kQuadrants[4][3] = {{220, 30, 30}, {30, 200, 40}, {40, 60, 220}, {230, 220, 40}};
screen::RGBAImage Desktop(int step) {
  screen::RGBAImage img(kW, kH);
  int sx = (step * 8) % (kW / 2 - 40);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = img.PixAt(x, y);
      const uint8_t* c = kQuadrants[(y >= kH / 2 ? 2 : 0) + (x >= kW / 2 ? 1 : 0)];
      bool square = y < 40 && x >= sx && x < sx + 40;
      p[0] = square ? 255 : c[0];
      p[1] = square ? 255 : c[1];
      p[2] = square ? 255 : c[2];
      p[3] = 255;
    }
  }
  return img;
}

// Whether the picture shows the four quadrants, looked at in the middle of each (away from the
// moving square).
std::string QuadrantProblem(const screen::RGBAImage& img) {
  if (img.Width() != kW || img.Height() != kH) {
    return "size " + std::to_string(img.Width()) + "x" + std::to_string(img.Height());
  }
  for (int q = 0; q < 4; ++q) {
    int x = (q % 2) * kW / 2 + kW / 4, y = (q / 2) * kH / 2 + kH / 4 + 20;
    const uint8_t* p = img.PixAt(x, y);
    for (int ch = 0; ch < 3; ++ch) {
      if (std::abs(int(p[ch]) - int(kQuadrants[q][ch])) > 24) {
        return "quadrant " + std::to_string(q) + " channel " + std::to_string(ch) + ": " +
               std::to_string(p[ch]) + " instead of " + std::to_string(kQuadrants[q][ch]);
      }
    }
  }
  return {};
}

// The SDP of every offer and answer that went through signaling, from both copies.
class SignalingSDPs {
 public:
  void Add(std::string sdp) {
    std::lock_guard lock(mu_);
    sdps_.push_back(std::move(sdp));
  }
  std::vector<std::string> All() const {
    std::lock_guard lock(mu_);
    return sdps_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> sdps_;
};

// A real peer whose signaling SDPs are recorded.
class RecordingPeer final : public p2p::Peer {
 public:
  RecordingPeer(std::unique_ptr<p2p::Peer> real, SignalingSDPs* sdps)
      : real_(std::move(real)), sdps_(sdps) {}
  base::Result<std::string> HandleOfferAndCreateAnswer(const std::string& offer) override {
    sdps_->Add(offer);
    auto answer = real_->HandleOfferAndCreateAnswer(offer);
    if (answer) sdps_->Add(*answer);
    return answer;
  }
  base::Result<std::string> CreateOfferAndSetLocal() override {
    auto offer = real_->CreateOfferAndSetLocal();
    if (offer) sdps_->Add(*offer);
    return offer;
  }
  base::Status ApplyAnswer(const std::string& answer) override {
    sdps_->Add(answer);
    return real_->ApplyAnswer(answer);
  }
  base::Status AddRemoteICE(const std::string& payload) override {
    return real_->AddRemoteICE(payload);
  }
  base::Status Close() override { return real_->Close(); }
  std::shared_ptr<p2p::DataChannel> DataChannel() const override { return real_->DataChannel(); }
  bool HasPC() const override { return real_->HasPC(); }
  std::shared_ptr<p2p::PeerVideo> Video() override { return real_->Video(); }

 private:
  std::unique_ptr<p2p::Peer> real_;
  SignalingSDPs* sdps_;
};

// One copy of the program's session: its screen, its window's stand-in, its runtime.
struct Copy {
  Copy(const std::string& id, const std::string& url, p2p::ExtensionPortFactory ports,
       SignalingSDPs* sdps)
      : capturer(std::make_shared<testsupport::FakeCapturer>(kW, kH)),
        injector(std::make_shared<testsupport::RecordingInjector>()),
        platform(
            capturer, injector,
            [this](const std::string& name, std::string_view data) -> base::Result<std::string> {
              std::lock_guard lock(mu);
              saved.push_back(name + " " + std::to_string(data.size()));
              return "/nowhere/" + name;
            }),
        ui(testsupport::FakeSessionUi::Dialogs::Allow) {
    cfg.PeerID = id;
    cfg.SignalingURL = url;
    capturer->SetDesktop(Desktop(0));
    session::controllerParts parts;
    parts.videoPorts = std::move(ports);
    parts.newPeer = [sdps](const p2p::PeerConfig& c,
                           p2p::PeerCallbacks cb) -> base::Result<std::shared_ptr<p2p::Peer>> {
      auto real = p2p::NewPeer(c, std::move(cb));
      if (!real) return base::Fail(real.error());
      return std::make_shared<RecordingPeer>(std::move(*real), sdps);
    };
    session::SessionTimings timings;
    s = std::make_unique<session::controller>(cfg, &ui, runtime, platform, timings,
                                              std::move(parts));
    s->Start();
  }
  ~Copy() {
    s->Stop();
    s.reset();
    animating = false;
    if (animation.joinable()) animation.join();
  }
  // The screen changes ten times a second from now on.
  void Animate() {
    animation = std::thread([this] {
      for (int step = 1; animating; ++step) {
        capturer->SetDesktop(Desktop(step));
        std::this_thread::sleep_for(100ms);
      }
    });
  }
  size_t JPEGPictures() const { return ui.Pictures() - ui.DecodedPictures(); }
  std::vector<std::string> Saved() const {
    std::lock_guard lock(mu);
    return saved;
  }

  config::AppConfig cfg;
  std::shared_ptr<testsupport::FakeCapturer> capturer;
  std::shared_ptr<testsupport::RecordingInjector> injector;
  mutable std::mutex mu;
  std::vector<std::string> saved;
  testsupport::FakePlatform platform;
  base::Runtime runtime;
  testsupport::FakeSessionUi ui;
  std::unique_ptr<session::controller> s;
  std::atomic<bool> animating{true};
  std::thread animation;
};

class VideoSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string problem = testsupport::LoopbackOnlyNetworkProblem();
    ASSERT_TRUE(problem.empty()) << problem;
    base::testing::OverrideExecutablePath(dir_.path() + "/velmira");
    setenv("HOME", home_.path().c_str(), 1);
    auto server = testsupport::SignalServerProcess::Start();
    ASSERT_TRUE(server) << server.error().message();
    server_ = std::move(*server);
  }
  void TearDown() override { base::testing::OverrideExecutablePath(std::nullopt); }

  void SaveSettings(bool video) {
    storage::ProgramSettings s = storage::DefaultProgramSettings();
    s.HostAccessCode = kCode;
    s.VideoStream = video;
    ASSERT_TRUE(storage::SaveProgramSettings(&s));
  }

  std::unique_ptr<Copy> Start(const std::string& id, Side side) {
    auto c = std::make_unique<Copy>(id, server_->WsURL(), ports_.Factory(side), &sdps_);
    EXPECT_TRUE(c->ui.WaitForEvent(std::string("status ") + kReady, 20s));
    return c;
  }

  void ExpectNoVideoInSignaling() {
    auto sdps = sdps_.All();
    EXPECT_GE(sdps.size(), 2u);
    for (const auto& sdp : sdps) {
      EXPECT_EQ(sdp.find("m=video"), std::string::npos) << sdp;
      EXPECT_NE(sdp.find("m=application"), std::string::npos) << sdp;
    }
  }

  std::string Dump() {
    std::string out = "--- extension messages\n";
    for (const auto& s : ports_.Sent()) out += s.substr(0, 200) + "\n";
    out += "--- log\n";
    for (const auto& l : log_.Lines()) out += l + "\n";
    return out;
  }

  base::LogCapture log_;
  testsupport::TempDir dir_, home_;
  std::unique_ptr<testsupport::SignalServerProcess> server_;
  testsupport::ExtensionPortPair ports_;
  SignalingSDPs sdps_;
};

TEST_F(VideoSessionTest, TheHostsScreenComesAsVideoWhileInputAndA64MiBFileStayOnTheChannel) {
  SaveSettings(true);
  auto host = Start(kHostID, Side::Host);
  auto viewer = Start(kViewerID, Side::Viewer);
  host->Animate();
  viewer->s->connectOutbound(kHostID, nullptr, kCode, false);

  ASSERT_TRUE(viewer->ui.WaitForDecodedPictures(10, 20s)) << Dump();
  EXPECT_EQ(QuadrantProblem(viewer->ui.LastDecodedPicture()), "");
  EXPECT_EQ(log_.Count("видеопоток: VP8 — картинка идёт видеодорожкой"), 1u) << Dump();
  // The track's first key frame goes at half the size (640 wide at most here), the rest full.
  EXPECT_EQ(log_.Count("видеопоток: VP8 — первый кадр 320×180"), 1u) << Dump();
  EXPECT_EQ(viewer->ui.LastDecodedPicture().Width(), 640);
  EXPECT_TRUE(ports_.WaitSent("host→viewer {\"ext\":\"video-offer\",\"codec\":\"VP8\"", 1s));
  EXPECT_TRUE(ports_.WaitSent("viewer→host {\"ext\":\"video-answer\"", 1s));

  // While the track runs the host sends no pictures on the channel.
  std::this_thread::sleep_for(500ms);
  size_t jpegs = viewer->JPEGPictures();
  size_t decoded = viewer->ui.DecodedPictures();
  std::this_thread::sleep_for(2s);
  // The screen changes ten times a second; each change is a picture. That makes 12 more within
  // 2 s on an idle machine; a sanitizer build beside other tests may decode fewer a second, so
  // the wait goes on for longer.
  EXPECT_TRUE(viewer->ui.WaitForDecodedPictures(decoded + 12, 10s))
      << viewer->ui.DecodedPictures() - decoded << " more pictures";
  EXPECT_EQ(viewer->JPEGPictures(), jpegs);

  // Input and a 64 MiB file still go over the channel, the video going on meanwhile.
  ASSERT_TRUE(viewer->ui.SendInput(R"({"t":"kr","r":1103})"));
  std::string file(64 << 20, 'v');
  for (size_t i = 0; i < file.size(); i += 4096) file[i] = char(i / 4096);
  decoded = viewer->ui.DecodedPictures();
  auto sent = viewer->s->SendOutboundFile("big.bin", file, {});
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_GT(viewer->ui.DecodedPictures(), decoded);
  for (int i = 0; i < 100 && host->Saved().empty(); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(host->Saved(), std::vector<std::string>{"big.bin 67108864"});
  bool typed = false;
  for (int i = 0; i < 50 && !typed; ++i) {
    for (const auto& c : host->injector->Calls()) typed |= c == "char U+044F";
    if (!typed) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(typed);

  EXPECT_EQ(log_.Count("видеопоток: возврат"), 0u) << Dump();
  ExpectNoVideoInSignaling();

  // The recent strip's preview gets a picture of the track every few seconds (3 s apart, and
  // only when a picture comes: a slow sanitizer build under load may take several periods).
  size_t previews = viewer->ui.OutboundFrames();
  for (int i = 0; i < 150 && viewer->ui.OutboundFrames() == previews; ++i) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_GT(viewer->ui.OutboundFrames(), previews);

  // Disconnecting leaves the grey picture, and no picture of the track comes after it.
  viewer->s->DisconnectOutbound();
  ASSERT_TRUE(viewer->ui.WaitForEvent("clear", 10s)) << Dump();
  size_t at_clear = viewer->ui.DecodedPictures();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(viewer->ui.DecodedPictures(), at_clear);
}

TEST_F(VideoSessionTest, TheConnectionTestSaysWhichWayThePicturesCame) {
  SaveSettings(true);
  auto host = Start(kHostID, Side::Host);
  auto tester = Start(kViewerID, Side::Viewer);
  host->Animate();
  tester->s->RunDiagnostics(kHostID, kCode);
  ASSERT_TRUE(tester->ui.WaitForDecodedPictures(1, 20s)) << Dump();
  std::string path = dir_.path() + "/connection_test.log";
  // The test's own lines: the track's first picture, after the channel's if one came first (the
  // track takes over while the host captures the channel's first picture on a slow machine), and
  // its three pings, whose echoes may come before or after the track's first picture (pings
  // beside a running track are the business of the test above).
  const std::string channel = "путь картинки: канал данных, полные JPEG-кадры";
  const std::string track = "путь картинки: видеодорожка VP8, первый кадр 320×180";
  const std::string last_ping = "ping echo: seq=3";
  std::string text;
  for (int i = 0; i < 200; ++i) {
    auto t = base::ReadFile(path);
    if (t) text = *t;
    if (text.find(track) != std::string::npos && text.find(last_ping) != std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(text.find(track), std::string::npos) << text << Dump();
  EXPECT_NE(text.find(last_ping), std::string::npos) << text;
  if (text.find(channel) != std::string::npos) {
    EXPECT_LT(text.find(channel), text.find(track)) << text;
  }
}

// Video turned off (on both copies here), a host or a viewer that never says hello: pictures on
// the channel as today, no video offer, no video line in any SDP.
TEST_F(VideoSessionTest, WithoutBothHellosOrWithVideoOffThePicturesComeOnTheChannel) {
  struct Case {
    const char* name;
    bool video;
    std::optional<Side> silent;
  } cases[] = {
      {"video off", false, std::nullopt},
      {"a viewer without hello", true, Side::Viewer},
      {"a host without hello", true, Side::Host},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ExtensionPortPair ports;
    if (c.silent) ports.MakeSilent(*c.silent);
    SignalingSDPs sdps;
    SaveSettings(c.video);
    {
      auto host =
          std::make_unique<Copy>(kHostID, server_->WsURL(), ports.Factory(Side::Host), &sdps);
      auto viewer =
          std::make_unique<Copy>(kViewerID, server_->WsURL(), ports.Factory(Side::Viewer), &sdps);
      ASSERT_TRUE(host->ui.WaitForEvent(std::string("status ") + kReady, 20s));
      ASSERT_TRUE(viewer->ui.WaitForEvent(std::string("status ") + kReady, 20s));
      host->Animate();
      viewer->s->connectOutbound(kHostID, nullptr, kCode, false);
      ASSERT_TRUE(viewer->ui.WaitForPictures(5, 20s)) << Dump();
      std::this_thread::sleep_for(2s);
      EXPECT_EQ(viewer->ui.DecodedPictures(), 0u);
      EXPECT_GE(viewer->JPEGPictures(), 10u);
      if (!c.video) {
        EXPECT_EQ(ports.Made(Side::Host) + ports.Made(Side::Viewer), 0);
      }
    }
    for (const auto& s : ports.Sent()) EXPECT_EQ(s.find("video-offer"), std::string::npos) << s;
    for (const auto& sdp : sdps.All()) EXPECT_EQ(sdp.find("m=video"), std::string::npos) << sdp;
    EXPECT_GE(sdps.All().size(), 2u);
  }
  EXPECT_EQ(log_.Count("видеопоток: предлагаем"), 0u) << Dump();
}

// A viewer whose decoder fails every picture asks for pictures again within the decode wait (5 s);
// an offer whose answer never comes is taken back after the answer wait (5 s). Either way the
// connection goes on with pictures on the channel.
TEST_F(VideoSessionTest,
       BrokenDecoderOrMissingAnswerFallsBackToPicturesWithoutEndingTheConnection) {
  struct Case {
    const char* name;
    bool broken_decoder;
    bool drop_answer;
    const char* why;
  } cases[] = {
      {"broken decoder", true, false,
       "видеопоток: возврат к кадрам по каналу данных — ни одного кадра видео за 5s"},
      {"lost answer", false, true,
       "видеопоток: возврат к кадрам по каналу данных — нет answer за 5s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    testsupport::ExtensionPortPair ports;
    if (c.drop_answer) ports.Drop(Side::Viewer, "video-answer");
    SignalingSDPs sdps;
    SaveSettings(true);
    auto host = std::make_unique<Copy>(kHostID, server_->WsURL(), ports.Factory(Side::Host), &sdps);
    p2p::testing::BreakVideoDecoding(c.broken_decoder);
    auto viewer =
        std::make_unique<Copy>(kViewerID, server_->WsURL(), ports.Factory(Side::Viewer), &sdps);
    ASSERT_TRUE(host->ui.WaitForEvent(std::string("status ") + kReady, 20s));
    ASSERT_TRUE(viewer->ui.WaitForEvent(std::string("status ") + kReady, 20s));
    host->Animate();
    viewer->s->connectOutbound(kHostID, nullptr, kCode, false);
    ASSERT_TRUE(ports.WaitSent("host→viewer {\"ext\":\"video-offer\"", 20s)) << Dump();
    auto offered = std::chrono::steady_clock::now();
    const size_t at_offer = viewer->JPEGPictures();
    // Back to pictures on the channel within the wait and a little.
    ASSERT_TRUE(ports.WaitSent("\"ext\":\"video-failed\"", 8s)) << Dump();
    // From the offer on, no new pictures went on the channel (those already on the way may land).
    EXPECT_LE(viewer->JPEGPictures(), at_offer + 2) << Dump();
    EXPECT_LE(std::chrono::steady_clock::now() - offered, 7s);
    size_t jpegs = viewer->JPEGPictures();
    for (int i = 0; i < 50 && viewer->JPEGPictures() < jpegs + 5; ++i) {
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_GE(viewer->JPEGPictures(), jpegs + 5) << Dump();
    EXPECT_EQ(viewer->ui.DecodedPictures(), 0u);
    EXPECT_GE(log_.Count(c.why), 1u) << Dump();
    // The connection is still up: not cleared, and input still reaches the host.
    auto events = viewer->ui.Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "clear"), 0) << Dump();
    ASSERT_TRUE(viewer->ui.SendInput(R"({"t":"kr","r":1103})"));
    bool typed = false;
    for (int i = 0; i < 50 && !typed; ++i) {
      for (const auto& call : host->injector->Calls()) typed |= call == "char U+044F";
      if (!typed) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(typed);
    for (const auto& sdp : sdps.All()) EXPECT_EQ(sdp.find("m=video"), std::string::npos);
    viewer.reset();
    host.reset();
    p2p::testing::BreakVideoDecoding(false);
  }
}

}  // namespace
