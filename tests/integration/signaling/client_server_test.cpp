// The signaling client against a real velmira-signal process.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "base/json.h"
#include "base/log.h"
#include "reader.h"
#include "signal_server_process.h"
#include "signaling/client.h"
#include "signaling/owner_proof.h"
#include "temp_dir.h"
#include "test_cert.h"
#include "ws_test_client.h"

namespace signaling {
namespace {

using namespace std::chrono_literals;
using testhelp::Reader;
using testsupport::SignalServerProcess;

// Both ids are nine digits, the only form the server accepts unless it runs with
// --allow-any-number, as NineDigitNumbersOnlyUnlessAnyNumberIsAllowed shows.
const std::string kA = "111111111";
const std::string kB = "222222222";

// Starts a server process with extra command-line arguments and environment variables. On failure
// the gtest expectation records the error message and nullptr is returned, so each caller asserts
// on the pointer before using it.
std::unique_ptr<SignalServerProcess> StartServer(
    const std::vector<std::string>& args = {}, const std::map<std::string, std::string>& env = {}) {
  auto s = SignalServerProcess::Start(args, env);
  EXPECT_TRUE(s) << (s ? "" : s.error().message());
  return s ? std::move(*s) : nullptr;
}

// Dials with no stop request, no TLS pin and no owner proof; token is the presence token and
// secret the register secret, matching how the other tests pass them. Returns nullptr after
// recording a failed expectation.
std::unique_ptr<Client> Connect(const SignalServerProcess& server, const std::string& peer,
                                const std::string& token = "", const std::string& secret = "") {
  auto c = Client::Dial(std::stop_token(), server.WsURL(), peer, token, secret, "");
  EXPECT_TRUE(c) << (c ? "" : c.error().message());
  return c ? std::move(*c) : nullptr;
}

// Presence is eventually `want` (registration happens after Dial returns).
bool EventuallyOnline(Client& asker, const std::string& peer, bool want) {
  // Polls every 20 ms for up to 10 s. A failed query counts as "not yet" rather than as an answer,
  // so a transient error does not end the wait early.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto online = asker.QueryPresence(peer);
    if (online && *online == want) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Runs a full offer, answer and ICE exchange through the real server, then checks that the peers
// leave in order and that each registered exactly once.
TEST(ClientServer, ForwardsBetweenTwoClients) {
  auto server = StartServer();
  ASSERT_TRUE(server);
  auto a = Connect(*server, kA), b = Connect(*server, kB);
  ASSERT_TRUE(a && b);
  // The Readers start their read loops before anything is sent, so no forwarded message arrives
  // while nobody is reading.
  Reader ra(*a), rb(*b);
  // Both directions are checked because each client's registration completes on its own, after its
  // Dial has returned.
  ASSERT_TRUE(EventuallyOnline(*a, kB, true));
  ASSERT_TRUE(EventuallyOnline(*b, kA, true));

  // The access code is sent with surrounding spaces and arrives trimmed in the expected payload,
  // while the SDP and its CRLFs pass through unchanged.
  ASSERT_TRUE(a->SendOffer(kB, "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n", " Ж12345 "));
  ASSERT_TRUE(rb.WaitFor(1));
  EXPECT_EQ(
      rb.Got()[0],
      (SignalMessage{"offer",
                     kA,
                     kB,
                     {{"sdp", "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n"}, {"accessCode", "Ж12345"}},
                     ""}));
  // a expects b's answer and then b's ICE, in that order, so the server keeps the order of
  // messages from a single sender; rb's second message is a's ICE.
  ASSERT_TRUE(b->SendAnswer(kA, "v=0 answer"));
  ASSERT_TRUE(b->SendICE(kA, R"({"candidate":"c1"})"));
  ASSERT_TRUE(a->SendICE(kB, R"({"candidate":"c2"})"));
  ASSERT_TRUE(ra.WaitFor(2));
  ASSERT_TRUE(rb.WaitFor(2));
  EXPECT_EQ(ra.Got()[0], (SignalMessage{"answer", kB, kA, {{"sdp", "v=0 answer"}}, ""}));
  EXPECT_EQ(ra.Got()[1],
            (SignalMessage{"ice", kB, kA, {{"candidate", R"({"candidate":"c1"})"}}, ""}));
  EXPECT_EQ(rb.Got()[1],
            (SignalMessage{"ice", kA, kB, {{"candidate", R"({"candidate":"c2"})"}}, ""}));

  // Closing b ends b's read loop, and only after that is a expected to see b go offline.
  EXPECT_TRUE(b->Close());
  ASSERT_TRUE(rb.WaitDone());
  EXPECT_TRUE(EventuallyOnline(*a, kB, false));
  EXPECT_TRUE(a->Close());
  ASSERT_TRUE(ra.WaitDone());
  // Waiting for the server's connection log line gives the log time to hold both registrations
  // before they are counted.
  EXPECT_TRUE(server->WaitForLog("connection", 5s));
  EXPECT_EQ(server->LogCount("registered " + kA), 1u);
  EXPECT_EQ(server->LogCount("registered " + kB), 1u);
}

// A connection registered under one id cannot send messages under a different peerId.
TEST(ClientServer, NoClientSpeaksUnderAnothersNumber) {
  auto server = StartServer();
  ASSERT_TRUE(server);
  auto b = Connect(*server, kB);
  ASSERT_TRUE(b);
  Reader rb(*b);
  // A raw WebSocket client, so it can write JSON that Client itself would never produce.
  testsupport::WsTestClient mallory;
  ASSERT_TRUE(mallory.Connect(server->port()));
  // It registers as 333333333, then claims peerId 111111111 in an offer to b.
  ASSERT_TRUE(mallory.Write(R"({"type":"register","peerId":"333333333"})"));
  ASSERT_TRUE(mallory.Write(
      R"({"type":"offer","peerId":"111111111","target":"222222222","payload":{"sdp":"x"}})"));
  ASSERT_TRUE(rb.WaitFor(1));
  // The server forwards the message under the connection's registered id, so b sees 333333333 and
  // not the id written in the message.
  EXPECT_EQ(rb.Got()[0].PeerID, "333333333");
  EXPECT_TRUE(b->Close());
}

// A send to an unregistered id still succeeds on the client; the server replies with an error
// message that has no peer or target.
TEST(ClientServer, OfflineTargetGetsAnError) {
  auto server = StartServer();
  ASSERT_TRUE(server);
  auto a = Connect(*server, kA);
  ASSERT_TRUE(a);
  Reader ra(*a);
  ASSERT_TRUE(a->SendOffer("999999999", "v=0", ""));
  ASSERT_TRUE(ra.WaitFor(1));
  EXPECT_EQ(ra.Got()[0], (SignalMessage{"error", "", "", {}, "абонент 999999999 не в сети"}));
  EXPECT_TRUE(a->Close());
}

TEST(ClientServer, RegisterSecret) {
  // The secret reaches the server through its environment.
  auto server = StartServer({}, {{"VELMIRA_SIGNAL_REGISTER_SECRET", "s3cret"}});
  ASSERT_TRUE(server);
  // The secret is padded with spaces and still accepted, so it is trimmed before the register
  // token is derived from it.
  auto good = Connect(*server, kA, "", " s3cret ");
  ASSERT_TRUE(good);
  Reader rgood(*good);
  ASSERT_TRUE(EventuallyOnline(*good, kA, true));

  // Two refused cases: no secret at all, and the wrong one.
  for (const std::string secret : {"", "wrong"}) {
    // The capture lives for one iteration only, so each bad client's count of read errors is
    // checked separately.
    base::LogCapture log;
    auto bad = Connect(*server, kB, "", secret);
    ASSERT_TRUE(bad);  // the refusal arrives after the dial
    Reader rbad(*bad);
    // The server sends exactly one error and closes; the read loop then ends, logging a single
    // read error.
    ASSERT_TRUE(rbad.WaitDone()) << secret;
    auto got = rbad.Got();
    ASSERT_EQ(got.size(), 1u) << secret;
    EXPECT_EQ(got[0], (SignalMessage{
                          "error", "", "", {}, "регистрация отклонена: неверный registerToken"}));
    EXPECT_EQ(log.Count("signaling read error:"), 1u);
    // The refused client was never registered, so kB stays offline for the accepted client.
    EXPECT_FALSE(*good->QueryPresence(kB));
  }
  // Each refused attempt adds one log line naming the id, two in total, while the next check shows
  // the secret itself is never logged.
  EXPECT_EQ(server->LogCount("refused: registerToken does not match for " + kB), 2u);
  EXPECT_EQ(server->LogCount("s3cret"), 0u);  // the secret never reaches the log
  EXPECT_TRUE(good->Close());
}

// With --presence-token, presence queries need the matching token, while WebSocket registration
// works with the token, without it, or with a wrong one.
TEST(ClientServer, PresenceTokenAndAnswers) {
  auto server = StartServer({"--presence-token", "tok"});
  ASSERT_TRUE(server);
  // " tok " is trimmed to match the server's "tok".
  auto with = Connect(*server, kA, " tok ");
  auto without = Connect(*server, kB, "");
  auto wrong = Connect(*server, "333333333", "other");
  ASSERT_TRUE(with && without && wrong);
  // kB dialed without any token yet shows as online, so the token gates only presence queries, not
  // registration.
  ASSERT_TRUE(EventuallyOnline(*with, kB, true));
  // An unknown id is a successful query that answers false, not an error.
  auto offline = with->QueryPresence("444444444");
  ASSERT_TRUE(offline);
  EXPECT_FALSE(*offline);
  // A missing token and a wrong one both get 401, reported through the error message as the status
  // line.
  for (Client* c : {without.get(), wrong.get()}) {
    auto refused = c->QueryPresence(kA);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "presence HTTP 401 Unauthorized");
  }
  // The health endpoint is queried without any token.
  auto health = testsupport::HttpGet(server->port(), "/healthz");
  EXPECT_EQ(health.status, 200);
  auto counts = base::json::Unmarshal(health.body);
  ASSERT_TRUE(counts) << health.body;
  EXPECT_EQ((*counts)["status"], "ok");
  // All three clients count as registered, including the two that are refused for presence.
  EXPECT_EQ((*counts)["registered"], 3);
  // Three WebSockets and this request; a presence connection may not have been reaped yet.
  EXPECT_GE((*counts)["connections"].get<int>(), 4);
  for (Client* c : {with.get(), without.get(), wrong.get()}) EXPECT_TRUE(c->Close());
}

// Once an id is registered with an owner proof, a later connection for the same id takes it over
// only with a proof made from the same secret.
TEST(ClientServer, OnlyTheOwnerTakesALiveNumberOver) {
  auto server = StartServer();
  ASSERT_TRUE(server);
  // A 32-byte secret; the intruder's proof below uses another 32-byte secret for the same id.
  const std::string secret(32, 's');
  // Every dial here uses kA and varies only the proof, with no token, secret or pin.
  auto dial = [&](const std::string& proof) {
    auto c = Client::Dial(std::stop_token(), server->WsURL(), kA, "", "", "", proof);
    EXPECT_TRUE(c) << (c ? "" : c.error().message());
    return c ? std::move(*c) : nullptr;
  };
  auto owner = dial(OwnerProof(secret, kA));
  ASSERT_TRUE(owner);
  Reader rowner(*owner);
  ASSERT_TRUE(EventuallyOnline(*owner, kA, true));
  // b sends messages to kA, showing which connection currently holds that id.
  auto b = Connect(*server, kB);
  ASSERT_TRUE(b);

  // Without a proof, or with another installation's, the newcomer is told and closed; the owner
  // stays and still gets its messages.
  struct Case {
    // An empty proof means none is sent at all.
    std::string proof;
    std::string error;
  } cases[] = {
      {"", "регистрация отклонена: номер 111111111 защищён подтверждением владельца (ownerProof)"},
      {OwnerProof(std::string(32, 'x'), kA),
       "регистрация отклонена: неверный ownerProof для номера 111111111"},
  };
  // Each intruder gets exactly one error and then its read loop ends, while the owner's loop keeps
  // running.
  for (const auto& c : cases) {
    auto intruder = dial(c.proof);
    ASSERT_TRUE(intruder);
    Reader rintruder(*intruder);
    ASSERT_TRUE(rintruder.WaitDone()) << c.error;
    ASSERT_EQ(rintruder.Got().size(), 1u);
    EXPECT_EQ(rintruder.Got()[0], (SignalMessage{"error", "", "", {}, c.error}));
    EXPECT_FALSE(rowner.Done());
  }
  // After both refusals, traffic for kA still reaches the original owner.
  ASSERT_TRUE(b->SendICE(kA, "to the owner"));
  ASSERT_TRUE(rowner.WaitFor(1));
  EXPECT_EQ(rowner.Got()[0].Payload.at("candidate"), "to the owner");
  // Each refusal is logged once under the claimed id.
  EXPECT_EQ(server->LogCount("refused as 111111111:"), 2u);

  // The owner itself, from a new connection (its old one may have died silently), takes over.
  auto again = dial(OwnerProof(secret, " 111111111 "));
  ASSERT_TRUE(again);
  Reader ragain(*again);
  // The takeover closes the old connection, and the last message it receives is the notice that
  // the number is connected elsewhere.
  ASSERT_TRUE(rowner.WaitDone());
  EXPECT_EQ(rowner.Got().back().Error, "номер 111111111 подключён в другом месте");
  // Messages for kA now reach the new connection.
  ASSERT_TRUE(b->SendICE(kA, "to the new connection"));
  ASSERT_TRUE(ragain.WaitFor(1));
  EXPECT_EQ(ragain.Got()[0].Payload.at("candidate"), "to the new connection");
  for (auto* c : {again.get(), b.get()}) EXPECT_TRUE(c->Close());
}

// Without owner proofs, --allow-takeover decides whether the first or the second connection for an
// id keeps it.
TEST(ClientServer, WithoutProofsTheFirstRegistrationStays) {
  for (bool takeover : {false, true}) {
    auto server = StartServer(takeover ? std::vector<std::string>{"--allow-takeover"}
                                       : std::vector<std::string>{});
    ASSERT_TRUE(server);
    auto first = Connect(*server, kA);
    ASSERT_TRUE(first);
    Reader rfirst(*first);
    ASSERT_TRUE(EventuallyOnline(*first, kA, true));
    auto second = Connect(*server, kA);
    ASSERT_TRUE(second);
    Reader rsecond(*second);
    // Without takeover the newcomer is refused; with takeover the first connection is displaced.
    // Either way the loser gets exactly one error.
    Reader& loser = takeover ? rfirst : rsecond;
    ASSERT_TRUE(loser.WaitDone()) << takeover;
    ASSERT_EQ(loser.Got().size(), 1u);
    EXPECT_EQ(loser.Got()[0].Error, takeover
                                        ? "номер 111111111 подключён в другом месте"
                                        : "регистрация отклонена: номер 111111111 уже подключён");
    // The connection that won the id stays open.
    EXPECT_FALSE((takeover ? rsecond : rfirst).Done());
    EXPECT_TRUE(first->Close());
    EXPECT_TRUE(second->Close());
  }
}

TEST(ClientServer, NineDigitNumbersOnlyUnlessAnyNumberIsAllowed) {
  // Ten characters ending in a letter, so it fails the nine-digit rule.
  const std::string odd = "111111111x";
  for (bool any : {false, true}) {
    auto server = StartServer(any ? std::vector<std::string>{"--allow-any-number"}
                                  : std::vector<std::string>{});
    ASSERT_TRUE(server);
    auto b = Connect(*server, kB);
    // Dial succeeds in both modes, because the refusal only arrives afterwards as a message.
    auto c = Connect(*server, odd);
    ASSERT_TRUE(b && c);
    Reader rc(*c);
    if (any) {
      // With --allow-any-number the odd id registers and receives traffic with b as its sender.
      ASSERT_TRUE(EventuallyOnline(*b, odd, true));
      ASSERT_TRUE(b->SendICE(odd, "x"));
      ASSERT_TRUE(rc.WaitFor(1));
      EXPECT_EQ(rc.Got()[0].PeerID, kB);
    } else {
      ASSERT_TRUE(rc.WaitDone());
      ASSERT_EQ(rc.Got().size(), 1u);
      EXPECT_EQ(rc.Got()[0].Error, "регистрация отклонена: неверный peerId");
      // Presence for an invalid id is rejected with 400 instead of being answered false.
      auto presence = b->QueryPresence(odd);
      ASSERT_FALSE(presence);
      EXPECT_EQ(presence.error().message(), "presence HTTP 400 Bad Request");
    }
    EXPECT_TRUE(b->Close());
    (void)c->Close();
  }
}

// The rate limit is raised so that 600 messages in quick succession are not throttled.
TEST(ClientServer, TwoConcurrentSendersArriveWhole) {
  auto server = StartServer({"--max-messages-per-second", "100000"});
  ASSERT_TRUE(server);
  auto a = Connect(*server, kA), b = Connect(*server, kB);
  ASSERT_TRUE(a && b);
  Reader rb(*b);
  ASSERT_TRUE(EventuallyOnline(*a, kB, true));
  constexpr int kEach = 300;
  std::atomic<int> failures{0};
  // Each message is its tag, its index and 3000 copies of the tag; tag 'x' with i = 7 gives "x7"
  // followed by 3000 'x'. The index lets the receiver check each sender's order.
  auto send = [&](char tag) {
    for (int i = 0; i < kEach; ++i) {
      if (!a->SendICE(kB, std::string(1, tag) + std::to_string(i) + std::string(3000, tag)))
        ++failures;
    }
  };
  std::thread t1(send, 'x'), t2(send, 'y');
  t1.join();
  t2.join();
  EXPECT_EQ(failures.load(), 0);
  ASSERT_TRUE(rb.WaitFor(2 * kEach, 30s));
  // The two threads' messages may interleave with each other, but each tag's indices must arrive
  // as 0, 1, 2 … and each message whole.
  int next_x = 0, next_y = 0;
  for (const auto& m : rb.Got()) {
    const std::string& c = m.Payload.at("candidate");
    // Selects the counter for the tag in this message's first character.
    int& next = c[0] == 'x' ? next_x : next_y;
    EXPECT_EQ(c, std::string(1, c[0]) + std::to_string(next) + std::string(3000, c[0]));
    ++next;
  }
  EXPECT_EQ(next_x, kEach);
  EXPECT_EQ(next_y, kEach);
  EXPECT_TRUE(a->Close());
  EXPECT_TRUE(b->Close());
}

TEST(ClientServer, CleanShutdownOnSigterm) {
  auto server = StartServer();
  ASSERT_TRUE(server);
  auto a = Connect(*server, kA);
  ASSERT_TRUE(a);
  // The capture is created before the Reader, so the read loop's final error line is captured.
  base::LogCapture log;
  Reader ra(*a);
  ASSERT_TRUE(EventuallyOnline(*a, kA, true));
  // Stop ends the process with the signal that the server logs as 15 and returns its exit status,
  // expected to be 0.
  EXPECT_EQ(server->Stop(), 0);
  ASSERT_TRUE(ra.WaitDone());
  // Close code 1001 is the WebSocket "going away" code, which the server sends to its clients
  // while shutting down.
  EXPECT_TRUE(log.Contains("signaling read error: websocket: close 1001"));
  auto lines = server->LogLines();
  ASSERT_FALSE(lines.empty());
  // "stopped" must be the very last line the server logs.
  EXPECT_EQ(lines.back(), "stopped");
  EXPECT_EQ(server->LogCount("shutting down on signal 15"), 1u);
  EXPECT_EQ(server->LogCount("(" + kA + ") closed:"), 1u);
}

TEST(ClientServer, KeepalivePingsKeepLiveClientsAndDropSilentOnes) {
  auto server = StartServer({"--idle-timeout", "2"});
  ASSERT_TRUE(server);
  auto a = Connect(*server, kA);
  ASSERT_TRUE(a);
  // 340: The silent client never answers the server's pings, so it is closed as timed out; up to
  // 15 s is allowed for that.
  Reader ra(*a);                     // answers pings while it reads
  testsupport::WsTestClient silent;  // never reads, so never answers a ping
  ASSERT_TRUE(silent.Connect(server->port()));
  ASSERT_TRUE(silent.Write(R"({"type":"register","peerId":"333333333"})"));
  ASSERT_TRUE(server->WaitForLog("(333333333) closed: timed out", 15s));
  // A further 2 s, one more idle period, in which a would also be dropped if its answers to the
  // pings did not keep it alive.
  std::this_thread::sleep_for(2s);
  EXPECT_FALSE(ra.Done());
  auto online = a->QueryPresence(kA);
  ASSERT_TRUE(online);
  EXPECT_TRUE(*online);
  // The dropped id no longer shows as online.
  EXPECT_FALSE(*a->QueryPresence("333333333"));
  EXPECT_TRUE(a->Close());
}

// A server that stops reading (frozen) lets the client's socket buffers fill until a send blocks.
// Such a send fails once the write limit has passed, and Close never waits for it.
TEST(ClientServer, AStalledWriteFailsInTimeAndCloseNeverWaitsForIt) {
  // The rate limit is raised so that throttling cannot be what stops the sends.
  auto server = StartServer({"--max-messages-per-second", "1000000"});
  ASSERT_TRUE(server);
  // The first pass closes the client while a send is stuck; the second lets the stuck send time
  // out on its own.
  for (bool close_it : {true, false}) {
    auto a = Connect(*server, kA), b = Connect(*server, kB);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(EventuallyOnline(*a, kB, true));
    // SIGSTOP freezes the server so it stops reading, and the socket buffers between the two
    // processes fill.
    ASSERT_EQ(kill(server->pid(), SIGSTOP), 0);
    // Time of the most recent send that returned, written by the sender thread and read by the
    // waiting loop.
    std::atomic<int64_t> last_done_ms{0};
    std::atomic<bool> failed{false};
    std::string error;
    auto now_ms = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
    // Starts the clock before the first send, so a first send that blocks is measured too.
    last_done_ms = now_ms();
    std::thread sender([&] {
      const std::string big(60000, 'z');
      // 2000 sends of 60000 bytes, about 120 MB, far more than socket buffers hold, so some send
      // has to block.
      for (int i = 0; i < 2000; ++i) {
        auto st = a->SendICE(kB, big);
        if (!st) {
          error = st.error().message();
          failed = true;
          return;
        }
        last_done_ms = now_ms();
      }
    });
    // Wait until one send has been stuck for a second.
    for (int i = 0; i < 200 && now_ms() - last_done_ms < 1000; ++i)
      std::this_thread::sleep_for(50ms);
    // The wait above lasts at most 200 × 50 ms = 10 s; if no send stalled for a full second in
    // that time, the test cannot go on.
    ASSERT_GE(now_ms() - last_done_ms, 1000) << "no send ever blocked";
    auto t0 = std::chrono::steady_clock::now();
    if (close_it) {
      // Close must return within a second even though another thread is blocked inside a send on
      // the same client.
      EXPECT_TRUE(a->Close());
      EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    }
    sender.join();
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_TRUE(failed);
    if (close_it) {
      EXPECT_LT(waited, 2s);
      // The blocked send is ended by the close and fails with the closed-connection error.
      EXPECT_EQ(error, "use of closed network connection");
    } else {
      // Stuck since at least a second before t0; given up at the 10 s write limit.
      EXPECT_GE(waited, 8s);
      // Upper bound: the 10 s write limit plus a margin, minus the second already spent stuck
      // before t0.
      EXPECT_LT(waited, 11s);
      EXPECT_EQ(error, "websocket: write not finished within 10s");
    }
    // Resumes the server so it can handle both closes and unregister kA before the next pass
    // registers kA again.
    kill(server->pid(), SIGCONT);
    (void)b->Close();
    (void)a->Close();
    // A fresh client confirms that kA is offline before the loop repeats.
    ASSERT_TRUE(EventuallyOnline(*Connect(*server, "333333333"), kA, false));
  }
}

TEST(ClientServer, TLSServerWithPinnedClients) {
  testsupport::TempDir dir;
  // A self-signed certificate; its pin_hex is what the clients pin.
  testsupport::TestCert cert = testsupport::MakeSelfSignedCert();
  std::ofstream(dir.File("cert.pem")) << cert.cert_pem;
  std::ofstream(dir.File("key.pem")) << cert.key_pem;
  auto server = StartServer({"--tls-cert", dir.File("cert.pem"), "--tls-key", dir.File("key.pem"),
                             "--presence-token", "tok"});
  ASSERT_TRUE(server);
  ASSERT_TRUE(server->tls());
  EXPECT_EQ(server->WsURL().rfind("wss://", 0), 0u);
  auto dial = [&](const std::string& peer) {
    // Passes the presence token and the certificate pin, but no register secret.
    return Client::Dial(std::stop_token(), server->WsURL(), peer, "tok", "", cert.pin_hex);
  };
  auto a = dial(kA), b = dial(kB);
  ASSERT_TRUE(a) << a.error().message();
  ASSERT_TRUE(b) << b.error().message();
  // a and b are Results holding unique_ptrs, so reaching a Client takes two dereferences.
  Reader rb(**b);
  ASSERT_TRUE(EventuallyOnline(**a, kB, true));
  ASSERT_TRUE((*a)->SendOffer(kB, "v=0", ""));
  ASSERT_TRUE(rb.WaitFor(1));
  EXPECT_EQ(rb.Got()[0], (SignalMessage{"offer", kA, kB, {{"sdp", "v=0"}}, ""}));

  // Plain ws:// to the TLS port gets nowhere.
  auto plain =
      Client::Dial(std::stop_token(), "ws://127.0.0.1:" + std::to_string(server->port()) + "/ws",
                   kA, "", "", "");
  // A plain WebSocket handshake to the TLS listener fails at Dial.
  EXPECT_FALSE(plain);
  EXPECT_TRUE((*a)->Close());
  EXPECT_TRUE((*b)->Close());
}

TEST(ClientServer, ServerRefusesToStartWithoutItsCertificate) {
  testsupport::TempDir dir;
  auto server = SignalServerProcess::Start(
      {"--tls-cert", dir.File("missing.pem"), "--tls-key", dir.File("missing-key.pem")});
  // The server refuses to start instead of serving without TLS, and its error mentions the
  // certificate.
  ASSERT_FALSE(server);
  EXPECT_NE(server.error().message().find("TLS certificate"), std::string::npos)
      << server.error().message();
}

}  // namespace
}  // namespace signaling
