// The signaling client against a scripted server: the exact bytes it sends, how it reads, closes,
// fails and queries presence.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <future>
#include <set>
#include <thread>

#include "base/log.h"
#include "raw_ws_server.h"
#include "reader.h"
#include "signaling/client.h"
#include "signaling/owner_proof.h"
#include "signaling/register_token.h"

namespace signaling {
namespace {

using namespace std::chrono_literals;
using testsupport::HttpReply;
using testsupport::RawWsServer;

const std::string kPeer = "123456789";

// Dials with no stop request, pin or owner proof; records a failed expectation and returns nullptr
// on failure.
std::unique_ptr<Client> MustDial(const std::string& url, const std::string& peer = kPeer,
                                 const std::string& token = "", const std::string& secret = "") {
  auto c = Client::Dial(std::stop_token(), url, peer, token, secret, "");
  EXPECT_TRUE(c) << (c ? "" : c.error().message());
  return c ? std::move(*c) : nullptr;
}

using testhelp::Reader;

TEST(ClientWire, RegisterMessageBytes) {
  // peer and secret are passed to Dial as given; want is the exact register message expected on
  // the wire.
  struct Case {
    std::string peer;
    std::string secret;
    std::string want;
  } cases[] = {
      {"123456789", "", R"({"type":"register","peerId":"123456789"})"},
      {"  123456789\t", "   ", R"({"type":"register","peerId":"123456789"})"},
      {" 123456789 ", " s3cret ",
       R"({"type":"register","peerId":"123456789","payload":{"registerToken":")" +
           RegisterToken("123456789", "s3cret") + R"("}})"},
  };
  // Each case gets its own server, so Received()[0] is that case's register message.
  for (const auto& c : cases) {
    RawWsServer server;
    // The URL is padded with whitespace, which is trimmed, while its path and query are kept.
    auto client = MustDial("  " + server.WsURL("/ws?room=1") + "\n", c.peer, "", c.secret);
    ASSERT_TRUE(client);
    ASSERT_TRUE(server.WaitForReceived(1, 10s));
    // A blank secret sends no payload at all; a set secret is trimmed and adds the registerToken
    // made by RegisterToken from the trimmed peer and secret.
    EXPECT_EQ(server.Received()[0], c.want);
    // peerID returns the trimmed id.
    EXPECT_EQ(client->peerID(), "123456789");
    // The URL is used exactly as configured; nothing is added to the request.
    auto upgrades = server.Upgrades();
    ASSERT_EQ(upgrades.size(), 1u);
    EXPECT_EQ(upgrades[0].target, "/ws?room=1");
    // The Host header is the URL's host and port, nothing more.
    EXPECT_EQ(upgrades[0].headers["host"], "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(upgrades[0].headers.count("sec-websocket-protocol"), 0u);
    EXPECT_EQ(upgrades[0].headers.count("sec-websocket-extensions"), 0u);
    EXPECT_EQ(upgrades[0].headers.count("cookie"), 0u);
    EXPECT_EQ(upgrades[0].headers.count("authorization"), 0u);
    EXPECT_TRUE(client->Close());
  }
}

// The owner proof travels as one more payload member, sorted with the others; a server that does
// not know it reads the payload as a map of texts and uses only what it knows.
TEST(ClientWire, RegisterCarriesTheOwnerProofInItsPayload) {
  // The proof is made from a fixed 32-byte secret.
  const std::string proof = OwnerProof(std::string(32, 'q'), "123456789");
  struct Case {
    std::string secret;
    std::string want;
  } cases[] = {
      {"",
       R"({"type":"register","peerId":"123456789","payload":{"ownerProof":")" + proof + R"("}})"},
      {"s3cret", R"({"type":"register","peerId":"123456789","payload":{"ownerProof":")" + proof +
                     R"(","registerToken":")" + RegisterToken("123456789", "s3cret") + R"("}})"},
  };
  for (const auto& c : cases) {
    RawWsServer server;
    // The seventh argument of Dial is the owner proof.
    auto client =
        Client::Dial(std::stop_token(), server.WsURL(), "123456789", "", c.secret, "", proof);
    ASSERT_TRUE(client) << client.error().message();
    ASSERT_TRUE(server.WaitForReceived(1, 10s));
    // Payload keys come out sorted, so ownerProof precedes registerToken.
    EXPECT_EQ(server.Received()[0], c.want);
    // The register message decodes back into a payload that holds the proof.
    auto decoded = DecodeMessage(server.Received()[0]);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->Payload.at("ownerProof"), proof);
    EXPECT_TRUE((*client)->Close());
  }
}

TEST(ClientWire, SendsExactMessages) {
  RawWsServer server;
  auto client = MustDial(server.WsURL());
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->SendOffer("987654321", "v=0\r\na=x:<&>\r\n", " Ж12345 "));
  // A blank access code is left out of the payload entirely.
  ASSERT_TRUE(client->SendOffer("987654321", "v=0", " \t "));
  ASSERT_TRUE(client->SendAnswer("987654321", "v=1"));
  ASSERT_TRUE(client->SendICE(
      "987654321", R"({"candidate":"candidate:1 1 udp 1 127.0.0.1 5000 typ host","sdpMid":"0"})"));
  // An empty candidate is still sent, as an empty string.
  ASSERT_TRUE(client->SendICE("987654321", ""));
  // Six messages: the register, then the five sends, so got[0] is the register.
  ASSERT_TRUE(server.WaitForReceived(6, 10s));
  auto got = server.Received();
  EXPECT_EQ(
      got[1],
      R"({"type":"offer","peerId":"123456789","target":"987654321","payload":{"accessCode":"Ж12345","sdp":"v=0\r\na=x:\u003c\u0026\u003e\r\n"}})");
  EXPECT_EQ(
      got[2],
      R"({"type":"offer","peerId":"123456789","target":"987654321","payload":{"sdp":"v=0"}})");
  EXPECT_EQ(
      got[3],
      R"({"type":"answer","peerId":"123456789","target":"987654321","payload":{"sdp":"v=1"}})");
  EXPECT_EQ(
      got[4],
      R"({"type":"ice","peerId":"123456789","target":"987654321","payload":{"candidate":"{\"candidate\":\"candidate:1 1 udp 1 127.0.0.1 5000 typ host\",\"sdpMid\":\"0\"}"}})");
  EXPECT_EQ(
      got[5],
      R"({"type":"ice","peerId":"123456789","target":"987654321","payload":{"candidate":""}})");
  EXPECT_TRUE(client->Close());
}

TEST(ClientWire, ConcurrentSendersNeverInterleave) {
  RawWsServer server;
  auto client = MustDial(server.WsURL());
  ASSERT_TRUE(client);
  // 4 threads × 150 messages = 600, plus one register.
  constexpr int kThreads = 4, kEach = 150;
  std::vector<std::thread> senders;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Large enough that a message takes several socket writes.
        std::string candidate = std::to_string(t) + ":" + std::to_string(i) + ":" +
                                std::string(20000 + 97 * i, char('a' + t));
        // Failed sends are counted, not asserted, since gtest assertions belong on the main
        // thread.
        if (!client->SendICE("987654321", candidate)) ++failures;
      }
    });
  }
  for (auto& s : senders) s.join();
  EXPECT_EQ(failures.load(), 0);
  ASSERT_TRUE(server.WaitForReceived(1 + kThreads * kEach, 30s));
  auto got = server.Received();
  ASSERT_EQ(got.size(), size_t(1 + kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  // Starts at 1 to skip the register message.
  for (size_t k = 1; k < got.size(); ++k) {
    auto m = DecodeMessage(got[k]);
    ASSERT_TRUE(m) << "message " << k << " is not whole";
    const std::string& cand = m->Payload["candidate"];
    // The thread index is the first character and the message index follows the first colon;
    // "2:17:cc…" gives t = 2 and i = 17.
    int t = cand[0] - '0';
    int i = std::stoi(cand.substr(2));
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    // Each sender's messages arrive whole and in its own order.
    EXPECT_EQ(i, next[t]++);
    std::string want = std::to_string(t) + ":" + std::to_string(i) + ":" +
                       std::string(20000 + 97 * i, char('a' + t));
    EXPECT_EQ(cand, want);
  }
  EXPECT_TRUE(client->Close());
}

TEST(ClientWire, ReadLoopDecodesLenientlyAndDropsBadMessages) {
  RawWsServer server;
  auto client = MustDial(server.WsURL());
  ASSERT_TRUE(client);
  base::LogCapture log;
  Reader reader(*client);
  ASSERT_TRUE(server.WaitForOpenWebSockets(1, 10s));
  // Of the seven frames, the second, third and fourth are dropped: a number where text is
  // expected, text that is not JSON, and a numeric peerId.
  server.SendToClients(
      R"({"type":"offer","peerId":"111","target":"123456789","payload":{"sdp":"v=0","accessCode":"c"}})");
  server.SendToClients(R"({"type":"offer","peerId":"222","payload":{"sdp":5}})");  // wrong kind
  server.SendToClients("not json");
  server.SendToClients(R"({"type":"ice","peerId":333})");  // wrong kind
  server.SendToClients(R"({"TYPE":"Answer","PEERID":"444","payload":{"sdp":"x"}})", true);
  server.SendToClients("null");
  server.SendToClients(R"({"type":"error","error":"абонент 1 не в сети"})");
  // Four messages decode; the connection is then closed so that the loop ends.
  ASSERT_TRUE(reader.WaitFor(4));
  server.CloseClients();
  ASSERT_TRUE(reader.WaitDone());
  auto got = reader.Got();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], (SignalMessage{
                        "offer", "111", "123456789", {{"sdp", "v=0"}, {"accessCode", "c"}}, ""}));
  // Keys are matched without regard to case, while values such as "Answer" are kept exactly as
  // sent.
  EXPECT_EQ(got[1], (SignalMessage{"Answer", "444", "", {{"sdp", "x"}}, ""}));
  // "null" decodes to an all-empty message, which is delivered rather than dropped.
  EXPECT_EQ(got[2], SignalMessage{});
  EXPECT_EQ(got[3], (SignalMessage{"error", "", "", {}, "абонент 1 не в сети"}));
  // Dropped messages log nothing; the single read error line comes from the close.
  EXPECT_EQ(log.Count("signaling read error:"), 1u);
  // 1000 is the WebSocket normal-closure code.
  EXPECT_TRUE(log.Contains("signaling read error: websocket: close 1000"));
}

TEST(ClientWire, CloseEndsABlockedReadLoopWithOneLogLine) {
  RawWsServer server;
  auto client = MustDial(server.WsURL());
  ASSERT_TRUE(client);
  base::LogCapture log;
  Reader reader(*client);
  ASSERT_TRUE(server.WaitForOpenWebSockets(1, 10s));
  std::this_thread::sleep_for(100ms);  // let the loop block in its read
  // Close, called from the test thread, ends the read that the Reader's loop is blocked in.
  EXPECT_TRUE(client->Close());
  ASSERT_TRUE(reader.WaitDone());
  EXPECT_EQ(log.Count("signaling read error:"), 1u);
  // The blocked read ends with the closed-connection error, logged once as the last line.
  EXPECT_EQ(log.Lines().back(), "signaling read error: use of closed network connection");
  // The connection is gone: the server sees it end, and sending fails.
  EXPECT_TRUE(server.WaitForOpenWebSockets(0, 10s));
  // After Close, a send fails with the same closed-connection error.
  auto st = client->SendICE("987654321", "x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "use of closed network connection");
  // A second Close returns false.
  EXPECT_FALSE(client->Close());
}

TEST(ClientWire, ReadLoopEndsOnDroppedConnectionAndOnStop) {
  RawWsServer server;
  {
    auto client = MustDial(server.WsURL());
    ASSERT_TRUE(client);
    base::LogCapture log;
    Reader reader(*client);
    ASSERT_TRUE(server.WaitForOpenWebSockets(1, 10s));
    // The server ends the connection abruptly, and the loop ends with one logged read error.
    server.DropClients();
    ASSERT_TRUE(reader.WaitDone());
    EXPECT_EQ(log.Count("signaling read error:"), 1u);
  }
  {
    // A stop requested before the loop starts ends it without reading or logging.
    auto client = MustDial(server.WsURL());
    ASSERT_TRUE(client);
    base::LogCapture log;
    std::stop_source stop;
    // The stop is requested before ReadLoop is called.
    stop.request_stop();
    int calls = 0;
    // ReadLoop runs on the calling thread and returns without delivering any message.
    client->ReadLoop(stop.get_token(), [&](const SignalMessage&) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(log.Count("signaling read error:"), 0u);
  }
}

TEST(ClientWire, DialFailsBeforeConnecting) {
  RawWsServer server;
  // 64 hex characters, the valid pin length.
  std::string pin(64, 'a');
  struct Case {
    std::string url;
    std::string pin;
    std::string error;
  } cases[] = {
      {" \t\n ", "", "empty signaling URL"},
      {server.WsURL(), pin, "signalingTlsPinSha256 имеет смысл только для wss://"},
      {server.WsURL(), " " + pin + " ", "signalingTlsPinSha256 имеет смысл только для wss://"},
      {server.WsURL(), std::string(62, 'a'),
       "signalingTlsPinSha256: ожидается 64 hex-символов (SHA256 от DER leaf-сертификата)"},
      {"ws://127.0.0.1:" + std::to_string(server.port()) + " /ws", "",
       "parse \"ws://127.0.0.1:" + std::to_string(server.port()) +
           " /ws\": invalid character \" \" in host name"},
      {"http://127.0.0.1:" + std::to_string(server.port()) + "/ws", "", "malformed ws or wss URL"},
  };
  // Each case fails with its own exact message.
  for (const auto& c : cases) {
    auto client = Client::Dial(std::stop_token(), c.url, kPeer, "", "", c.pin);
    ASSERT_FALSE(client) << c.url;
    EXPECT_EQ(client.error().message(), c.error);
  }
  // Leaves time for any stray connection to arrive before counting.
  std::this_thread::sleep_for(100ms);
  // No connection was accepted, so every check happens before connecting.
  EXPECT_EQ(server.Accepted(), 0u);
}

TEST(ClientWire, DialReportsRefusedConnection) {
  uint16_t port;
  {
    // The server is destroyed at the end of this scope, leaving nothing listening on its port.
    RawWsServer gone;
    port = gone.port();
  }
  auto client = Client::Dial(std::stop_token(), "ws://127.0.0.1:" + std::to_string(port) + "/ws",
                             kPeer, "", "", "");
  ASSERT_FALSE(client);
  EXPECT_NE(client.error().message().find("refused"), std::string::npos)
      << client.error().message();
}

// Accepts TCP connections and never says a word.
class SilentServer {
 public:
  SilentServer() {
    acceptor_.open(boost::asio::ip::tcp::v4());
    acceptor_.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    Accept();
    thread_ = std::thread([this] { ioc_.run(); });
  }
  // stop makes run return, so the join cannot hang.
  ~SilentServer() {
    ioc_.stop();
    thread_.join();
  }
  std::string URL() const {
    return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/ws";
  }
  uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  // Each accepted socket is kept in held_ so it stays open without any reply, and each success
  // posts the next accept; after an error no further accept is posted.
  void Accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, boost::asio::ip::tcp::socket s) {
      if (ec) return;
      held_.push_back(std::move(s));
      Accept();
    });
  }
  // Declared before acceptor_, which is built from it; members are destroyed in reverse, so held_
  // and acceptor_ go before ioc_.
  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::acceptor acceptor_{ioc_};
  std::vector<boost::asio::ip::tcp::socket> held_;
  std::thread thread_;
};

TEST(ClientWire, StopTokenAbortsDial) {
  SilentServer server;
  std::stop_source stop;
  auto start = std::chrono::steady_clock::now();
  // Dial runs on another thread, where it waits for a handshake reply that never comes.
  auto dial = std::async(std::launch::async, [&] {
    return Client::Dial(stop.get_token(), server.URL(), kPeer, "", "", "");
  });
  // 300 ms gives the dial time to connect and start waiting before the stop is requested.
  std::this_thread::sleep_for(300ms);
  stop.request_stop();
  ASSERT_EQ(dial.wait_for(5s), std::future_status::ready);
  auto client = dial.get();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_FALSE(client);
  // Dial returns soon after the stop, with a cancellation error.
  EXPECT_EQ(client.error().message(), "context canceled");

  // A token already stopped before the call fails the same way.
  std::stop_source already;
  already.request_stop();
  auto early = Client::Dial(already.get_token(), server.URL(), kPeer, "", "", "");
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message(), "context canceled");
}

TEST(ClientWire, HandshakeTimesOutAfterTenSeconds) {
  SilentServer server;
  auto start = std::chrono::steady_clock::now();
  auto client = Client::Dial(std::stop_token(), server.URL(), kPeer, "", "", "");
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(client);
  // The handshake has a 10 s limit, named in the error.
  EXPECT_EQ(client.error().message(), "websocket: handshake timeout after 10s");
  // The lower bound of 9.5 s checks that Dial waited close to the full limit rather than failing
  // early.
  EXPECT_GE(elapsed, 9500ms);
  EXPECT_LT(elapsed, 20s);
}

class PresenceWire : public ::testing::Test {
 protected:
  // Dials with the given presence token and no register secret.
  std::unique_ptr<Client> DialWithToken(const std::string& token) {
    return MustDial(server.WsURL(), kPeer, token);
  }
  RawWsServer server;
};

TEST_F(PresenceWire, RequestFormAndBearerHeader) {
  // One case without a token and one with a padded token.
  for (const std::string token : {"", " tok-1 "}) {
    auto client = DialWithToken(token);
    ASSERT_TRUE(client);
    size_t before = server.HttpRequests().size();
    // Extra members in the reply body are ignored.
    server.SetHttpReply({200, "", R"({"online":true,"extra":1})", false});
    // The target is padded with spaces and arrives trimmed in the query string.
    auto online = client->QueryPresence(" 987654321 ");
    ASSERT_TRUE(online) << online.error().message();
    EXPECT_TRUE(*online);
    auto requests = server.HttpRequests();
    ASSERT_EQ(requests.size(), before + 1);
    const auto& req = requests.back();
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.target, "/presence?target=987654321");
    EXPECT_EQ(req.headers.at("host"), "127.0.0.1:" + std::to_string(server.port()));
    if (token.empty()) {
      EXPECT_EQ(req.headers.count("authorization"), 0u);
    } else {
      // The token is trimmed and sent as a Bearer authorization header.
      EXPECT_EQ(req.headers.at("authorization"), "Bearer tok-1");
    }
    EXPECT_TRUE(client->Close());
  }
}

TEST_F(PresenceWire, Answers) {
  auto client = DialWithToken("");
  ASSERT_TRUE(client);
  // ok says whether the query succeeds, online is the expected answer, and error is the expected
  // message, left unchecked when empty.
  struct Case {
    HttpReply reply;
    bool ok;
    bool online;
    std::string error;
  } cases[] = {
      {{200, "", "{}", false}, true, false, ""},
      {{200, "", R"({"online":false})", false}, true, false, ""},
      {{200, "", R"({"ONLINE":true})", false}, true, true, ""},
      {{200, "", "null", false}, true, false, ""},
      {{401, "", "{}", false}, false, false, "presence HTTP 401 Unauthorized"},
      {{503, "Busy Now", "", false}, false, false, "presence HTTP 503 Busy Now"},
      {{200, "", R"({"online":"yes"})", false}, false, false, ""},
      {{200, "", "[true]", false}, false, false, ""},
      // Only 4096 bytes of the answer are read: this object is cut short and does not parse.
      {{200, "", R"({"online":true,"pad":")" + std::string(5000, 'x') + R"("})", false},
       false,
       false,
       ""},
      // ... while a valid answer padded beyond 4096 bytes is read up to the cut and accepted.
      {{200, "", R"({"online":true})" + std::string(5000, ' '), false}, true, true, ""},
      // A long answer to a refused query still reports the status.
      {{401, "", std::string(100000, 'x'), false}, false, false, "presence HTTP 401 Unauthorized"},
  };
  // Body "{}" or "null" means offline, and the "online" key matches whatever its case; any other
  // status fails with its code and reason; a non-boolean "online" or a non-object body fails.
  for (const auto& c : cases) {
    server.SetHttpReply(c.reply);
    auto online = client->QueryPresence("987654321");
    // Only the first 40 characters of the body go into the failure message.
    ASSERT_EQ(bool(online), c.ok) << c.reply.body.substr(0, 40);
    if (c.ok) {
      EXPECT_EQ(*online, c.online) << c.reply.body;
    } else if (!c.error.empty()) {
      EXPECT_EQ(online.error().message(), c.error);
    }
  }
  EXPECT_TRUE(client->Close());
}

TEST_F(PresenceWire, ServerThatNeverAnswersFailsWithinTheDeadline) {
  auto client = DialWithToken("");
  ASSERT_TRUE(client);
  // The last reply field, true, makes the server take the request and never answer.
  server.SetHttpReply({200, "", "", true});
  auto start = std::chrono::steady_clock::now();
  auto online = client->QueryPresence("987654321");
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(online);
  EXPECT_NE(online.error().message().find("context deadline exceeded"), std::string::npos)
      << online.error().message();
  // The bounds place the presence deadline between 4.5 s and 9 s.
  EXPECT_GE(elapsed, 4500ms);
  EXPECT_LT(elapsed, 9s);
  EXPECT_TRUE(client->Close());
}

TEST_F(PresenceWire, BlankTargetAsksNothing) {
  auto client = DialWithToken("");
  ASSERT_TRUE(client);
  auto online = client->QueryPresence("   ");
  ASSERT_FALSE(online);
  EXPECT_EQ(online.error().message(), "empty target");
  // A blank target is refused before any HTTP request is made.
  EXPECT_TRUE(server.HttpRequests().empty());
  EXPECT_TRUE(client->Close());
}

}  // namespace
}  // namespace signaling
