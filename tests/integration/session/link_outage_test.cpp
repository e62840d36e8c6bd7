// A session between copies in processes of their own (real velmira-signal, real WebRTC peers)
// while the network goes away: the loopback interface is taken down and brought up again. The
// process first moves into a network namespace of its own, so the outage reaches its server and
// copies and no other test of the suite.
//
// Outages of 10 s and 3 s are blips the session rides out (the connection goes `disconnected`
// after about 7.5 s without packets and comes back); one of 20 s ends it, with the statuses a
// session always ended with: either the stack gives the connection up (`failed`, about 10 s after
// `disconnected`) or the signaling connection's keep-alive notices the outage first and the
// sessions close with it, whichever the moment of the keep-alive's ping makes come first.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "private_network.h"
#include "session_copies.h"

namespace {

using namespace std::chrono_literals;
using namespace sessiontests;
using Clock = std::chrono::steady_clock;
using testsupport::SessionDriver;

constexpr char kHost[] = "100200300";
constexpr char kViewer[] = "222222222";
constexpr char kControlling[] = "Подключено к 100 200 300 — щёлкните по экрану для управления";
constexpr char kHosting[] =
    "входящее: подключено с 222 222 222 — передача экрана: стандарт (полные JPEG-кадры)";

base::Status private_network = base::Fail("not entered");

class PrivateNetwork : public ::testing::Environment {
 public:
  void SetUp() override { private_network = testsupport::EnterPrivateLoopbackNetwork(); }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

std::string LastStatus(const SessionDriver& d) {
  auto statuses = d.Statuses();
  return statuses.empty() ? std::string() : statuses.back();
}

class LinkOutageTest : public CopiesTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(private_network) << private_network.error().message();
    CopiesTest::SetUp();
  }

  std::unique_ptr<SessionDriver> Start(const std::string& id, std::vector<std::string> args = {}) {
    auto d = Copy(id, std::move(args));
    dialed_.push_back(Clock::now());
    return d;
  }

  // The signaling connections ping their server every 20 s from the dial and give up when the
  // pong is not back within 10 s. A ping sent at the start of a long outage waits behind TCP's
  // backed-off retransmission and misses that limit; waits here until no ping falls into the
  // first seconds of an outage that starts now.
  void AvoidSignalingPings() {
    auto clear = [&] {
      for (auto dialed : dialed_) {
        auto phase = (Clock::now() - dialed) % 20s;
        if (phase < 1s || phase > 14s) return false;
      }
      return true;
    };
    for (int i = 0; i < 200 && !clear(); ++i) std::this_thread::sleep_for(100ms);
  }

  void Outage(std::chrono::seconds length) {
    ASSERT_TRUE(testsupport::SetLoopbackUp(false));
    std::this_thread::sleep_for(length);
    ASSERT_TRUE(testsupport::SetLoopbackUp(true));
  }

  std::vector<Clock::time_point> dialed_;
};

TEST_F(LinkOutageTest, BlipsOf10And3SecondsKeepTheSessionAnd20SecondsEndIt) {
  auto host = Start(kHost, {"--host-code", kCode});
  auto viewer = Start(kViewer);
  viewer->Send(std::string("connect ") + kHost + " " + kCode + " 0");
  ASSERT_TRUE(viewer->WaitForStatus(kControlling, 30s)) << Dump(*viewer);
  ASSERT_TRUE(viewer->WaitFor("picture ", 15s)) << Dump(*viewer);
  ASSERT_TRUE(host->WaitForStatus(kHosting, 10s)) << Dump(*host);

  for (auto length : {10s, 3s}) {
    SCOPED_TRACE(testing::Message() << "outage of " << length.count() << " s");
    AvoidSignalingPings();
    Outage(length);
    // Pictures resume, input is performed again, and nothing was ended or cleared.
    size_t pictures = viewer->Count("picture ");
    ASSERT_TRUE(viewer->WaitFor("picture ", 15s, pictures + 5)) << Dump(*viewer);
    size_t typed = host->Count("injected char U+044F");
    viewer->Send(R"(input {"t":"kr","r":1103})");  // я
    ASSERT_TRUE(host->WaitFor("injected char U+044F", 10s, typed + 1)) << Dump(*host);
    for (SessionDriver* d : {host.get(), viewer.get()}) {
      EXPECT_EQ(d->Count("ui clear"), 0u) << Dump(*d);
      EXPECT_EQ(d->Count("ui input off"), 0u) << Dump(*d);
      EXPECT_EQ(d->Count("ui status " + std::string(kReady)), 1u) << Dump(*d);  // at start only
      EXPECT_EQ(d->Count("ui status " + std::string(kLost)), 0u) << Dump(*d);
      EXPECT_EQ(d->LogCount("не восстановилась"), 0u) << Dump(*d);
    }
    EXPECT_EQ(LastStatus(*viewer), kControlling);
    EXPECT_EQ(LastStatus(*host), kHosting);
  }
  // The 10 s outage was long enough for the connections to notice, and they came back.
  EXPECT_GE(viewer->LogCount("связь с 100200300 прервалась — ждём восстановления 15s"), 1u)
      << Dump(*viewer);
  EXPECT_EQ(viewer->LogCount("связь с 100200300 восстановилась"),
            viewer->LogCount("связь с 100200300 прервалась"));
  EXPECT_GE(host->LogCount("связь с 222222222 прервалась — ждём восстановления 15s"), 1u)
      << Dump(*host);
  EXPECT_EQ(host->LogCount("связь с 222222222 восстановилась"),
            host->LogCount("связь с 222222222 прервалась"));

  // 20 s: the session ends with the statuses it always had.
  Outage(20s);
  ASSERT_TRUE(viewer->WaitFor("ui clear", 15s)) << Dump(*viewer);
  ASSERT_TRUE(viewer->WaitFor("ui input off", 5s)) << Dump(*viewer);
  auto ended = [](const std::string& status) { return status == kReady || status == kLost; };
  for (int i = 0; i < 100 && !ended(LastStatus(*host)); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(ended(LastStatus(*viewer))) << Dump(*viewer);
  EXPECT_TRUE(ended(LastStatus(*host))) << Dump(*host);
  viewer->Send("disconnect");
  ASSERT_TRUE(viewer->WaitForStatus("Нет активного подключения к другому ПК", 10s))
      << Dump(*viewer);
}

}  // namespace
