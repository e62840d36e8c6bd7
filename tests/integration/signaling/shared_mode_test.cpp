// velmira-signal nodes sharing one real redis-server: clients on different nodes reach each other
// exactly as on one node, presence is the same on every node, a takeover on one node closes the
// old connection on another, a killed node's numbers go offline, and Redis going away and coming
// back leaves local routing alone and then restores the rest.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "base/json.h"
#include "reader.h"
#include "redis_process.h"
#include "signal_server_process.h"
#include "signaling/client.h"
#include "signaling/owner_proof.h"
#include "ws_test_client.h"

namespace signaling {
namespace {

using namespace std::chrono_literals;
using testhelp::Reader;
using testsupport::RedisProcess;
using testsupport::SignalServerProcess;

const std::string kA = "111111111", kB = "222222222", kC = "333333333";

class SharedMode : public ::testing::Test {
 protected:
  void StartRedis(const std::string& password = "") {
    auto r = RedisProcess::Start(password);
    ASSERT_TRUE(r) << r.error().message();
    redis = std::move(*r);
  }
  // A node on the shared Redis; the URL (with its password) goes through the environment.
  SignalServerProcess* StartNode(std::vector<std::string> args = {}) {
    auto s = SignalServerProcess::Start(args, {{"VELMIRA_SIGNAL_REDIS", redis->URL()}});
    EXPECT_TRUE(s) << (s ? "" : s.error().message());
    if (!s) return nullptr;
    EXPECT_TRUE((*s)->WaitForLog("redis: up:", 10s));
    nodes.push_back(std::move(*s));
    return nodes.back().get();
  }
  std::unique_ptr<Client> Connect(const SignalServerProcess& node, const std::string& peer,
                                  const std::string& proof = "") {
    auto c = Client::Dial(std::stop_token(), node.WsURL(), peer, "", "", "", proof);
    EXPECT_TRUE(c) << (c ? "" : c.error().message());
    return c ? std::move(*c) : nullptr;
  }
  // Presence of `peer` as `node` answers it (HTTP status 0 when the query failed).
  static std::string Presence(const SignalServerProcess& node, const std::string& peer) {
    auto r = testsupport::HttpGet(node.port(), "/presence?target=" + peer);
    return std::to_string(r.status) + " " + r.body;
  }
  bool EventuallyPresence(const std::string& peer, bool online,
                          std::chrono::milliseconds timeout = 10s) {
    std::string want = std::string("200 {\"online\":") + (online ? "true" : "false") + "}\n";
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      bool all = true;
      for (auto& n : nodes) {
        if (n->Running() && Presence(*n, peer) != want) all = false;
      }
      if (all) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  static bool Got(Reader& r, const std::string& from, const std::string& candidate,
                  std::chrono::milliseconds timeout = 10s) {
    return r.WaitUntil(
        [&](const SignalMessage& m) {
          return m.Type == "ice" && m.PeerID == from && m.Payload.count("candidate") &&
                 m.Payload.at("candidate") == candidate;
        },
        timeout);
  }

  // A node stops cleanly on SIGTERM, Redis there or not, and soon.
  void TearDown() override {
    for (auto& n : nodes) {
      if (!n->Running()) continue;
      auto t0 = std::chrono::steady_clock::now();
      EXPECT_EQ(n->Stop(), 0);
      EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    }
  }

  std::unique_ptr<RedisProcess> redis;
  std::vector<std::unique_ptr<SignalServerProcess>> nodes;
};

TEST_F(SharedMode, ClientsOnDifferentNodesTalkExactlyAsOnOneNode) {
  StartRedis("redis-pass-7");
  const std::vector<std::string> fast{"--max-messages-per-second", "100000"};
  auto* n1 = StartNode(fast);
  auto* n2 = StartNode(fast);
  auto* n3 = StartNode(fast);
  ASSERT_TRUE(n1 && n2 && n3);
  auto a = Connect(*n1, kA);
  auto b = Connect(*n2, kB);
  ASSERT_TRUE(a && b);
  Reader ra(*a), rb(*b);
  ASSERT_TRUE(EventuallyPresence(kA, true));
  ASSERT_TRUE(EventuallyPresence(kB, true));
  EXPECT_TRUE(EventuallyPresence(kC, false));

  ASSERT_TRUE(a->SendOffer(kB, "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n", "Ж12345"));
  ASSERT_TRUE(rb.WaitFor(1));
  EXPECT_EQ(
      rb.Got()[0],
      (SignalMessage{"offer",
                     kA,
                     kB,
                     {{"accessCode", "Ж12345"}, {"sdp", "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n"}},
                     ""}));
  ASSERT_TRUE(b->SendAnswer(kA, "v=0 answer <&>"));
  ASSERT_TRUE(b->SendICE(kA, R"({"candidate":"c1"})"));
  ASSERT_TRUE(ra.WaitFor(2));
  EXPECT_EQ(ra.Got()[0], (SignalMessage{"answer", kB, kA, {{"sdp", "v=0 answer <&>"}}, ""}));
  EXPECT_EQ(ra.Got()[1],
            (SignalMessage{"ice", kB, kA, {{"candidate", R"({"candidate":"c1"})"}}, ""}));

  // The sender's number is the registered one, whatever it wrote.
  testsupport::WsTestClient mallory;
  ASSERT_TRUE(mallory.Connect(n3->port()));
  ASSERT_TRUE(mallory.Write(R"({"type":"register","peerId":"444444444"})"));
  ASSERT_TRUE(n3->WaitForLog("registered 444444444", 10s));
  ASSERT_TRUE(mallory.Write(
      R"({"type":"ice","peerId":"111111111","target":"222222222","payload":{"candidate":"forged"}})"));
  ASSERT_TRUE(Got(rb, "444444444", "forged"));

  // Order holds across nodes, both ways at once.
  constexpr int kEach = 300;
  std::atomic<int> failed{0};
  std::thread ab([&] {
    for (int i = 0; i < kEach; ++i) failed += !a->SendICE(kB, "a" + std::to_string(i));
  });
  for (int i = 0; i < kEach; ++i) failed += !b->SendICE(kA, "b" + std::to_string(i));
  ab.join();
  ASSERT_EQ(failed, 0);
  ASSERT_TRUE(Got(rb, kA, "a" + std::to_string(kEach - 1)));
  ASSERT_TRUE(Got(ra, kB, "b" + std::to_string(kEach - 1)));
  auto in_order = [](const std::vector<SignalMessage>& got, char tag) {
    int next = 0;
    for (const auto& m : got) {
      const std::string& c = m.Payload.count("candidate") ? m.Payload.at("candidate") : "";
      if (c.empty() || c[0] != tag || c == "forged") continue;
      if (c != std::string(1, tag) + std::to_string(next)) return -1;
      ++next;
    }
    return next;
  };
  EXPECT_EQ(in_order(rb.Got(), 'a'), kEach);
  EXPECT_EQ(in_order(ra.Got(), 'b'), kEach);

  // A number held nowhere gets the usual error; a closed connection leaves every node at once.
  ASSERT_TRUE(a->SendICE("555555555", "x"));
  ASSERT_TRUE(ra.WaitUntil([](const SignalMessage& m) {
    return m.Type == "error" && m.Error == "абонент 555555555 не в сети";
  }));
  EXPECT_TRUE(b->Close());
  EXPECT_TRUE(EventuallyPresence(kB, false, 3s));
  EXPECT_TRUE(a->Close());
  for (auto& n : nodes) EXPECT_EQ(n->LogCount("redis-pass-7"), 0u);  // the password stays out
}

TEST_F(SharedMode, ATakeoverOnAnotherNodeClosesTheOldConnection) {
  StartRedis();
  auto* n1 = StartNode();
  auto* n2 = StartNode();
  ASSERT_TRUE(n1 && n2);
  const std::string secret(32, 'k');
  auto owner = Connect(*n1, kA, OwnerProof(secret, kA));
  auto c = Connect(*n1, kC);
  ASSERT_TRUE(owner && c);
  Reader rowner(*owner), rc(*c);
  ASSERT_TRUE(EventuallyPresence(kA, true));

  // Elsewhere, without the owner's proof: refused there, the owner stays.
  for (const std::string& proof : {std::string(), OwnerProof(std::string(32, 'z'), kA)}) {
    auto intruder = Connect(*n2, kA, proof);
    ASSERT_TRUE(intruder);
    Reader ri(*intruder);
    ASSERT_TRUE(ri.WaitDone());
    ASSERT_EQ(ri.Got().size(), 1u);
    EXPECT_NE(ri.Got()[0].Error.find("регистрация отклонена"), std::string::npos)
        << ri.Got()[0].Error;
    EXPECT_FALSE(rowner.Done());
  }
  // The node writes its line after the close it sent, so the log may lag the client a little.
  EXPECT_TRUE(n2->WaitForLog("refused as 111111111:", 5s, 2));
  EXPECT_EQ(n2->LogCount("refused as 111111111:"), 2u);

  // The owner on the other node: the old connection is told and closed by its node.
  auto moved = Connect(*n2, kA, OwnerProof(secret, kA));
  ASSERT_TRUE(moved);
  Reader rmoved(*moved);
  ASSERT_TRUE(rowner.WaitDone());
  EXPECT_EQ(rowner.Got().back().Error, "номер 111111111 подключён в другом месте");
  EXPECT_TRUE(n1->WaitForLog("replaced by another node as 111111111", 5s));
  ASSERT_TRUE(c->SendICE(kA, "to the new place"));
  EXPECT_TRUE(Got(rmoved, kC, "to the new place"));
  EXPECT_TRUE(EventuallyPresence(kA, true));
  // The old connection's close does not unregister the new one.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(EventuallyPresence(kA, true));
  for (auto* cl : {moved.get(), c.get()}) EXPECT_TRUE(cl->Close());
}

TEST_F(SharedMode, AKilledNodesNumbersGoOfflineEverywhereWithinTheRegistrationTTL) {
  StartRedis();
  // A short TTL keeps the test short; the default is 30 s, refreshed every 10 s the same way.
  auto* n1 = StartNode({"--registration-ttl", "3"});
  auto* n2 = StartNode({"--registration-ttl", "3"});
  ASSERT_TRUE(n1 && n2);
  auto a = Connect(*n1, kA);
  auto b = Connect(*n2, kB);
  ASSERT_TRUE(a && b);
  Reader ra(*a), rb(*b);
  ASSERT_TRUE(EventuallyPresence(kA, true));
  // Refreshes keep a live registration past its TTL.
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(Presence(*n2, kA), "200 {\"online\":true}\n");

  ASSERT_EQ(kill(n1->pid(), SIGKILL), 0);
  auto killed = std::chrono::steady_clock::now();
  ASSERT_TRUE(EventuallyPresence(kA, false, 10s));
  auto took = std::chrono::steady_clock::now() - killed;
  EXPECT_LE(took, 3s + 500ms)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  ASSERT_TRUE(b->SendICE(kA, "x"));
  EXPECT_TRUE(rb.WaitUntil([](const SignalMessage& m) {
    return m.Type == "error" && m.Error == "абонент 111111111 не в сети";
  }));
  // The number is free for a newcomer on the surviving node.
  auto again = Connect(*n2, kA);
  ASSERT_TRUE(again);
  Reader ragain(*again);
  ASSERT_TRUE(EventuallyPresence(kA, true));
  ASSERT_TRUE(b->SendICE(kA, "y"));
  EXPECT_TRUE(Got(ragain, kB, "y"));
  (void)again->Close();
  (void)b->Close();
}

TEST_F(SharedMode, WithoutRedisANodeServesItsOwnAndRecoversWhenRedisReturns) {
  StartRedis();
  auto* n1 = StartNode();
  auto* n2 = StartNode();
  ASSERT_TRUE(n1 && n2);
  auto a = Connect(*n1, kA), b = Connect(*n1, kB), c = Connect(*n2, kC);
  ASSERT_TRUE(a && b && c);
  Reader ra(*a), rb(*b), rc(*c);
  ASSERT_TRUE(EventuallyPresence(kC, true));
  ASSERT_TRUE(a->SendICE(kC, "before"));
  ASSERT_TRUE(Got(rc, kA, "before"));

  redis->Stop();
  ASSERT_TRUE(n1->WaitForLog("redis: down:", 10s));
  auto health = testsupport::HttpGet(n1->port(), "/healthz");
  EXPECT_EQ(health.status, 503);
  auto body = base::json::Unmarshal(health.body);
  ASSERT_TRUE(body) << health.body;
  EXPECT_EQ((*body)["redis"], "down");
  EXPECT_EQ((*body)["registered"], 2);
  // Local routing goes on; the other node cannot be reached meanwhile.
  ASSERT_TRUE(a->SendICE(kB, "local"));
  EXPECT_TRUE(Got(rb, kA, "local"));
  EXPECT_EQ(Presence(*n1, kB), "200 {\"online\":true}\n");
  ASSERT_TRUE(a->SendICE(kC, "lost"));
  EXPECT_TRUE(ra.WaitUntil([](const SignalMessage& m) {
    return m.Type == "error" && m.Error == "абонент 333333333 не в сети";
  }));
  std::this_thread::sleep_for(3s);  // several reconnect attempts, still one line
  EXPECT_EQ(n1->LogCount("redis: down:"), 1u);

  // Redis returns empty: the nodes write their registrations again.
  ASSERT_TRUE(redis->Restart());
  auto back = std::chrono::steady_clock::now();
  bool through = false;
  for (int i = 0; !through && std::chrono::steady_clock::now() - back < 10s; ++i) {
    ASSERT_TRUE(a->SendICE(kC, "after " + std::to_string(i)));
    through = Got(rc, kA, "after " + std::to_string(i), 200ms);
  }
  auto took = std::chrono::steady_clock::now() - back;
  EXPECT_TRUE(through);
  EXPECT_LE(took, 10s);
  ASSERT_TRUE(c->SendICE(kA, "and back"));
  EXPECT_TRUE(Got(ra, kC, "and back"));
  EXPECT_EQ(testsupport::HttpGet(n1->port(), "/healthz").status, 200);
  EXPECT_EQ(n1->LogCount("redis: up:"), 2u);
  for (auto* cl : {a.get(), b.get(), c.get()}) EXPECT_TRUE(cl->Close());
}

TEST_F(SharedMode, AWrongRedisPasswordIsReportedWithoutTheSecretAndTheNodeServesAlone) {
  StartRedis("right-pass-3");
  auto s =
      SignalServerProcess::Start({}, {{"VELMIRA_SIGNAL_REDIS", "redis://:wrong-pass-9@127.0.0.1:" +
                                                                   std::to_string(redis->port())}});
  ASSERT_TRUE(s) << s.error().message();
  nodes.push_back(std::move(*s));
  auto& node = *nodes.back();
  ASSERT_TRUE(node.WaitForLog("redis: down:", 10s));
  EXPECT_EQ(node.LogCount("AUTH:"), 1u);
  EXPECT_EQ(node.LogCount("wrong-pass-9"), 0u);
  EXPECT_EQ(testsupport::HttpGet(node.port(), "/healthz").status, 503);
  auto a = Connect(node, kA), b = Connect(node, kB);
  ASSERT_TRUE(a && b);
  Reader rb(*b);
  ASSERT_TRUE(node.WaitForLog("registered " + kB, 10s));
  ASSERT_TRUE(node.WaitForLog("registered " + kA, 10s));
  ASSERT_TRUE(a->SendICE(kB, "alone"));
  EXPECT_TRUE(Got(rb, kA, "alone"));
  std::this_thread::sleep_for(2s);  // retries, still one line
  EXPECT_EQ(node.LogCount("redis: down:"), 1u);
  (void)a->Close();
  (void)b->Close();
}

}  // namespace
}  // namespace signaling
