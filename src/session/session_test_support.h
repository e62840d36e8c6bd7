// The fixture of the session's unit tests: a controller with stand-in peers (FakePeer), a stand-in
// window (FakeSessionUi) and platform, its data in a folder of the test's own, the log captured,
// a clock the test moves, and on demand a scripted signaling server.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/paths.h"
#include "fake_peer.h"
#include "fake_session_ui.h"
#include "host/fake_platform.h"
#include "raw_ws_server.h"
#include "session/controller.h"
#include "storage/program_settings.h"
#include "temp_dir.h"

namespace session {

using namespace std::chrono_literals;
using testsupport::FakePeer;
using testsupport::FakeSessionUi;

inline constexpr char kReady[] = "Готово — можно принимать входящие и подключаться к другим";

inline signaling::SignalMessage Msg(std::string_view type, const std::string& from,
                                    std::map<std::string, std::string> payload = {},
                                    const std::string& error = "") {
  signaling::SignalMessage m;
  m.Type = std::string(type);
  m.PeerID = from;
  m.Payload = std::move(payload);
  m.Error = error;
  return m;
}

class SessionTest : public ::testing::Test {
 public:
  using Clock = std::chrono::steady_clock;

 protected:
  void SetUp() override {
    base::testing::OverrideExecutablePath(dir_.File("velmira"));
    // The signaling loop makes the owner secret, and with it the data-protection key: both stay
    // in this test's folder.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) saved_xdg_ = xdg;
    ::setenv("XDG_CONFIG_HOME", dir_.File("xdg").c_str(), 1);
    cfg_.PeerID = "111111111";
    cfg_.SignalingURL = "ws://127.0.0.1:9/ws";
  }
  void TearDown() override {
    if (s_) s_->Stop();
    base::testing::OverrideExecutablePath(std::nullopt);
    if (saved_xdg_) {
      ::setenv("XDG_CONFIG_HOME", saved_xdg_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }

  controller& Session() {
    if (!s_) {
      controllerParts parts;
      parts.now = [this] {
        std::lock_guard lock(mu_);
        return now_;
      };
      parts.newPeer = [this](const p2p::PeerConfig&,
                             p2p::PeerCallbacks cb) -> base::Result<std::shared_ptr<p2p::Peer>> {
        auto p = std::make_shared<FakePeer>(std::move(cb));
        std::lock_guard lock(mu_);
        if (!fail_offers_.empty()) p->FailOffers(fail_offers_);
        made_.push_back(p);
        return p;
      };
      s_ =
          std::make_unique<controller>(cfg_, &ui_, runtime_, platform_, timings_, std::move(parts));
    }
    return *s_;
  }

  // The session, started and dialled into a scripted server that records what it is sent and
  // answers nothing: offers, answers and candidates go out, and attempts and admission run.
  controller& Online() {
    server_ = std::make_unique<testsupport::RawWsServer>();
    cfg_.SignalingURL = server_->WsURL();
    controller& s = Session();
    s.Start();
    EXPECT_TRUE(WaitForStatus(kReady));
    return s;
  }

  // Lets everything the session was asked to do so far, and what that posted, run.
  void Settle() { Session().events().Drain(); }

  // The `index`-th peer the session made (0 = the first).
  std::shared_ptr<FakePeer> Made(size_t index) {
    Settle();
    std::lock_guard lock(mu_);
    return index < made_.size() ? made_[index] : nullptr;
  }

  // The stand-in host computer's settings.
  void SaveSettings(const std::string& code) {
    storage::ProgramSettings settings = storage::DefaultProgramSettings();
    settings.HostAccessCode = code;
    ASSERT_TRUE(storage::SaveProgramSettings(&settings));
  }

  size_t EventCount(const std::string& event) {
    Statuses();
    auto events = ui_.Events();
    return size_t(std::count(events.begin(), events.end(), event));
  }

  std::shared_ptr<FakePeer> AddPeer(const std::string& remote) {
    auto p = std::make_shared<FakePeer>();
    EXPECT_TRUE(Session().registerPeer(remote, p));
    return p;
  }

  bool WaitForStatus(const std::string& text) { return ui_.WaitForEvent("status " + text, 5s); }

  std::vector<std::string> Statuses() {
    // Everything posted so far has run once a call through the UI thread has.
    ui_.RunOnUi([] {});
    return ui_.Statuses();
  }

  // The clock of admission's penalties: it moves only when the test moves it.
  void Advance(Clock::duration d) {
    std::lock_guard lock(mu_);
    now_ += d;
  }
  std::vector<std::shared_ptr<FakePeer>> Made() {
    std::lock_guard lock(mu_);
    return made_;
  }

  testsupport::TempDir dir_;
  SessionTimings timings_;
  std::optional<std::string> saved_xdg_;
  config::AppConfig cfg_;
  std::unique_ptr<testsupport::RawWsServer> server_;
  std::string fail_offers_;  // every peer made fails HandleOfferAndCreateAnswer with it
  FakeSessionUi ui_;
  base::LogCapture log_;
  base::Runtime runtime_;
  testsupport::FakePlatform platform_{std::make_shared<testsupport::FakeCapturer>(64, 64),
                                      std::make_shared<testsupport::RecordingInjector>()};
  std::mutex mu_;
  Clock::time_point now_ = Clock::now();
  std::vector<std::shared_ptr<FakePeer>> made_;
  std::unique_ptr<controller> s_;
};

}  // namespace session
