// A relay-only connection through a real TURN server (coturn) on 127.0.0.1: the connection can
// only come up if the configuration's TURN URLs and credentials reached the stack.
#include <gtest/gtest.h>

#include "child_process.h"
#include "loopback_network.h"
#include "p2p/ping.h"
#include "peer_pair.h"
#include "session/ice_servers.h"
#include "temp_dir.h"

namespace p2p {
namespace {

using namespace std::chrono_literals;
using testsupport::PeerPair;

// Parameterised by the transport written into the TURN URL's query string; the suite runs it once
// with "udp" and once with "tcp".
class TurnRelay : public ::testing::TestWithParam<const char*> {};

TEST_P(TurnRelay, ARelayOnlyConnectionGoesThroughTheServer) {
  std::string problem = testsupport::LoopbackOnlyNetworkProblem();
  ASSERT_TRUE(problem.empty()) << problem;
  testsupport::TempDir dir;
  // A result of zero or less means no free port was found, which the next assertion reports as a
  // failure.
  int port = testsupport::FreeLoopbackPort();
  ASSERT_GT(port, 0);
  std::string p = std::to_string(port);
  testsupport::ChildProcess turn(
      {"turnserver", "-n", "--listening-ip=127.0.0.1", "--listening-port=" + p,
       "--relay-ip=127.0.0.1", "--lt-cred-mech", "--user=velmira:relay-secret",
       "--realm=velmira.test", "--fingerprint", "--no-tls", "--no-dtls", "--no-cli",
       "--allow-loopback-peers", "--simple-log", "--log-file=" + dir.File("turn.log"),
       "--pidfile=" + dir.File("turn.pid"), "--userdb=" + dir.File("turndb")},
      dir.File("turn.out"));
  ASSERT_TRUE(turn.Running()) << "turnserver ended at once";
  // Running only shows the process did not exit at once; waiting until the port accepts TCP keeps
  // the peers from trying a server that is not listening yet.
  ASSERT_TRUE(testsupport::WaitForTCPListener(port, 30s))
      << "turnserver did not start listening on 127.0.0.1:" << port;

  config::AppConfig cfg;
  // The user name and password must match the --user pair given to the server, or the relay
  // refuses to allocate and WaitOpen runs into its limit.
  cfg.TURN = config::TURNConfig{
      {"turn:127.0.0.1:" + p + "?transport=" + GetParam()}, "", "velmira", "relay-secret"};
  testsupport::PeerPairOptions options;
  options.relayOnly = true;
  auto pair = PeerPair::Connect(PeerConfig{session::BuildICEServers(cfg)}, options);
  ASSERT_TRUE(pair) << pair.error().message();
  auto open = (*pair)->WaitOpen(60s);
  ASSERT_TRUE(open) << open.error().message();

  // Every candidate that crossed is a relayed address of the server.
  for (const char* id : {PeerPair::kViewerID, PeerPair::kHostID}) {
    auto sent = (*pair)->relay().SentTo(id);
    ASSERT_FALSE(sent.empty()) << id;
    for (const auto& c : sent) {
      EXPECT_NE(c.find(" typ relay "), std::string::npos) << c;
      EXPECT_NE(c.find(" 127.0.0.1 "), std::string::npos) << c;
    }
  }

  std::mutex mu;
  std::condition_variable cv;
  std::optional<int64_t> echo;
  (*pair)->ViewerChannel()->OnMessage([&](const DataChannelMessage& m) {
    std::lock_guard lock(mu);
    // Every message overwrites `echo` with ParsePingSeq's result, so only the latest message
    // counts.
    echo = ParsePingSeq(m.data);
    cv.notify_all();
  });
  ASSERT_TRUE((*pair)->ViewerChannel()->Send(BuildPing(5)));
  std::unique_lock lock(mu);
  EXPECT_TRUE(cv.wait_for(lock, 30s, [&] { return echo.has_value(); }));
  EXPECT_EQ(echo, 5);
  lock.unlock();
  (*pair)->ViewerChannel()->OnMessage(nullptr);  // before `echo` goes away
  // `pair` was declared after `turn`, so resetting it here tears both peers down while the server
  // process still exists.
  pair->reset();
}

INSTANTIATE_TEST_SUITE_P(Transports, TurnRelay, ::testing::Values("udp", "tcp"));

}  // namespace
}  // namespace p2p
