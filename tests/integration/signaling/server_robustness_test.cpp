// Bad input to velmira-signal never crashes it and never disturbs the other clients.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <thread>

#include "reader.h"
#include "signal_server_process.h"
#include "signaling/client.h"
#include "ws_test_client.h"

namespace signaling {
namespace {

using namespace std::chrono_literals;
using testhelp::Reader;
using testsupport::SignalServerProcess;
using testsupport::WsTestClient;

const std::string kA = "111111111";
const std::string kB = "222222222";

// Turns a reply into the text the tests compare. No reply gives a marker, a reply that does not
// decode as an error gives the raw text inside a marker, and an error gives its text, so a failed
// comparison shows what actually came back.
std::string ErrorText(const std::optional<std::string>& text) {
  if (!text) return "<nothing>";
  auto m = DecodeMessage(*text);
  if (!m || m->Type != "error") return "<not an error: " + *text + ">";
  return m->Error;
}

// Two well-behaved clients that check, after each abuse, that they still reach each other.
class Robustness : public ::testing::Test {
 protected:
  // Starts the server with the given flags and dials A and B. Only B gets a Reader. Both
  // "registered" log lines are awaited so that later checks do not race registration.
  void Start(const std::vector<std::string>& args) {
    auto s = SignalServerProcess::Start(args);
    ASSERT_TRUE(s) << s.error().message();
    server = std::move(*s);
    auto a_or = Client::Dial(std::stop_token(), server->WsURL(), kA, "", "", "");
    auto b_or = Client::Dial(std::stop_token(), server->WsURL(), kB, "", "", "");
    ASSERT_TRUE(a_or && b_or);
    a = std::move(*a_or);
    b = std::move(*b_or);
    rb = std::make_unique<Reader>(*b);
    ASSERT_TRUE(server->WaitForLog("registered " + kB, 10s));
    ASSERT_TRUE(server->WaitForLog("registered " + kA, 10s));
  }
  // The clients are closed before the Reader is reset, because the Reader's destructor joins a
  // thread that ends only when ReadLoop returns. The final checks make every test also require
  // that the server survived and exited with status 0.
  void TearDown() override {
    if (a) (void)a->Close();
    if (b) (void)b->Close();
    rb.reset();
    if (server) {
      EXPECT_TRUE(server->Running()) << "the server died";
      EXPECT_EQ(server->Stop(), 0);
    }
  }
  // A message from A still reaches B.
  void ExpectUndisturbed() {
    ASSERT_TRUE(server->Running());
    // Each call gets a fresh tag (still-here-1, still-here-2, and so on), so an earlier check's
    // message cannot satisfy a later one.
    std::string tag = "still-here-" + std::to_string(++checks_);
    ASSERT_TRUE(a->SendICE(kB, tag));
    EXPECT_TRUE(rb->WaitUntil([&](const SignalMessage& m) {
      return m.Type == "ice" && m.PeerID == kA && m.Payload.count("candidate") &&
             m.Payload.at("candidate") == tag;
    }));
    // Also requires that the server still reports B online after the abuse.
    auto online = a->QueryPresence(kB);
    ASSERT_TRUE(online) << online.error().message();
    EXPECT_TRUE(*online);
  }

  std::unique_ptr<SignalServerProcess> server;
  std::unique_ptr<Client> a, b;
  std::unique_ptr<Reader> rb;
  int checks_ = 0;
};

TEST_F(Robustness, GarbageAndUnknownTypesGetAnErrorAndTheConnectionStays) {
  Start({});
  WsTestClient c;
  ASSERT_TRUE(c.Connect(server->port()));
  // The raw client registers as a third number first, so the cases below exercise parse and
  // routing errors, not the refusal of unregistered traffic.
  ASSERT_TRUE(c.Write(R"({"type":"register","peerId":"333333333"})"));
  // Each case holds one frame, whether it goes as binary, and the exact error expected back. The
  // cases cover plain text, bytes with an embedded NUL (kept by the length-4 constructor), deep
  // and unbalanced nesting, a non-string sdp, an unknown type and a missing target.
  struct Case {
    std::string text;
    bool binary;
    std::string error;
  } cases[] = {
      {"not json at all", false, "неверное сообщение: ожидается JSON-объект сигнализации"},
      {std::string("\x00\xff\xfe{", 4), true,
       "неверное сообщение: ожидается JSON-объект сигнализации"},
      {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[", false,
       "неверное сообщение: ожидается JSON-объект сигнализации"},
      {std::string(5000, '[') + std::string(5000, ']'), false,
       "неверное сообщение: ожидается JSON-объект сигнализации"},
      {R"({"type":"offer","target":"222222222","payload":{"sdp":{"x":1}}})", false,
       "неверное сообщение: ожидается JSON-объект сигнализации"},
      {R"({"type":"hello","target":"222222222"})", false, "неизвестный тип сообщения: \"hello\""},
      {R"({"type":"ice","payload":{"candidate":"x"}})", false, "не указан получатель (target)"},
  };
  for (const auto& k : cases) {
    ASSERT_TRUE(c.Write(k.text, k.binary));
    // Only the first 40 characters of the frame go into the failure message, which keeps the
    // 10000-character case readable.
    EXPECT_EQ(ErrorText(c.Read(10s)), k.error) << k.text.substr(0, 40);
  }
  // Errors alone must not end the connection.
  EXPECT_FALSE(c.Ended());
  ExpectUndisturbed();
  // Nothing of that reached B.
  for (const auto& m : rb->Got()) EXPECT_EQ(m.Type, "ice");
}

TEST_F(Robustness, MessagesBeforeRegisterAreRefused) {
  Start({});
  WsTestClient c;
  ASSERT_TRUE(c.Connect(server->port()));
  ASSERT_TRUE(c.Write(
      R"({"type":"offer","peerId":"111111111","target":"222222222","payload":{"sdp":"x"}})"));
  // Unregistered traffic gets one error and then a close with code 1008, so the next Read returns
  // nothing and Ended turns true.
  EXPECT_EQ(ErrorText(c.Read(10s)), "сначала нужна регистрация (register)");
  EXPECT_FALSE(c.Read(10s));
  EXPECT_TRUE(c.Ended());
  EXPECT_EQ(c.EndReason(), "close 1008");
  ExpectUndisturbed();
  // The offer names both a sender and a target, yet it must not have been forwarded to B.
  for (const auto& m : rb->Got()) EXPECT_NE(m.Type, "offer");
}

TEST_F(Robustness, HugeFramesCloseOnlyTheSender) {
  // A 4096-byte limit against a frame over 1 MiB.
  Start({"--max-message-bytes", "4096"});
  WsTestClient c;
  ASSERT_TRUE(c.Connect(server->port()));
  ASSERT_TRUE(c.Write(R"({"type":"register","peerId":"333333333"})"));
  ASSERT_TRUE(server->WaitForLog("registered 333333333", 10s));
  std::string huge = R"({"type":"ice","target":"222222222","payload":{"candidate":")" +
                     std::string(1 << 20, 'x') + R"("}})";
  c.Write(huge);  // the server may close before it has all of it
  // Drains whatever the server sends until it ends the connection or a read times out, so that
  // Ended reflects the close.
  while (!c.Ended() && c.Read(10s)) {
  }
  EXPECT_TRUE(c.Ended());
  // The close is logged under the third number, which shows that the sender's connection was the
  // one closed.
  EXPECT_TRUE(server->WaitForLog("(333333333) closed:", 10s));
  ExpectUndisturbed();
  // Once that connection is closed, its number is no longer online; the dereference assumes the
  // query itself succeeded.
  EXPECT_FALSE(*a->QueryPresence("333333333"));
}

TEST_F(Robustness, AFloodingConnectionIsClosed) {
  // With a limit of 20 per second, up to 2000 frames go out back to back, stopping early if the
  // connection ends or a write fails.
  Start({"--max-messages-per-second", "20"});
  WsTestClient c;
  ASSERT_TRUE(c.Connect(server->port()));
  ASSERT_TRUE(c.Write(R"({"type":"register","peerId":"333333333"})"));
  for (int i = 0; i < 2000 && !c.Ended(); ++i) {
    if (!c.Write(R"({"type":"ice","target":"222222222","payload":{"candidate":"flood"}})")) break;
  }
  bool told = false;
  // Reads until the connection ends or 10 s pass with nothing, looking for the closing error among
  // the replies.
  while (auto m = c.Read(10s)) {
    if (ErrorText(m) == "слишком много сообщений; соединение закрыто") told = true;
  }
  EXPECT_TRUE(told);
  EXPECT_TRUE(c.Ended());
  EXPECT_TRUE(server->WaitForLog("refused: more than 20 messages per second", 10s));
  ExpectUndisturbed();
  // B got at most the burst the limit lets through.
  size_t flood = 0;
  // Counts only candidates equal to "flood", so the still-here message from ExpectUndisturbed is
  // not counted.
  for (const auto& m : rb->Got())
    flood += m.Payload.count("candidate") && m.Payload.at("candidate") == "flood";
  EXPECT_LE(flood, 20u);
}

// Twenty raw TCP sockets: the even ones send 4096 bytes of one repeated byte, and the odd ones
// stay silent. All stay open in `sockets` until the test ends, while the server must still route,
// answer /healthz and reject a malformed percent escape with 400.
TEST_F(Robustness, RawTCPGarbageAndHalfOpenConnections) {
  Start({});
  boost::asio::io_context ioc;
  std::vector<boost::asio::ip::tcp::socket> sockets;
  for (int i = 0; i < 20; ++i) {
    boost::asio::ip::tcp::socket s(ioc);
    s.connect({boost::asio::ip::make_address("127.0.0.1"), server->port()});
    if (i % 2 == 0) {
      std::string junk(4096, char(i * 13));
      boost::asio::write(s, boost::asio::buffer(junk));
    }
    sockets.push_back(std::move(s));  // odd ones never say anything
  }
  ExpectUndisturbed();
  auto health = testsupport::HttpGet(server->port(), "/healthz");
  EXPECT_EQ(health.status, 200);
  auto bad = testsupport::HttpGet(server->port(), "/presence?target=%zz");
  EXPECT_EQ(bad.status, 400);
}

TEST_F(Robustness, AReaderThatFallsBehindIsDropped) {
  // The very high message limit keeps A from being closed for flooding, so only the sink that
  // never reads can be dropped.
  Start({"--max-messages-per-second", "100000"});
  WsTestClient sink;  // registers and then never reads
  ASSERT_TRUE(sink.Connect(server->port()));
  ASSERT_TRUE(sink.Write(R"({"type":"register","peerId":"333333333"})"));
  ASSERT_TRUE(server->WaitForLog("registered 333333333", 10s));
  // Each payload is 60000 bytes. Up to 2000 are sent, and the log is checked every 50 sends so the
  // loop stops soon after the drop.
  std::string big(60000, 'z');
  bool dropped = false;
  for (int i = 0; i < 2000 && !dropped; ++i) {
    ASSERT_TRUE(a->SendICE("333333333", big));
    if (i % 50 == 49) dropped = server->LogCount("dropped: not reading its messages") > 0;
  }
  EXPECT_TRUE(server->WaitForLog("dropped: not reading its messages", 20s));
  ExpectUndisturbed();
}

}  // namespace
}  // namespace signaling

namespace signaling {
namespace {

// A plain TCP connection from `source` (any 127.x address: the whole block is loopback) to the
// server; `Refused` tells whether the server closed it at once instead of waiting for a request.
class RawConnection {
 public:
  RawConnection(const std::string& source, uint16_t port) : socket_(ioc_) {
    namespace ip = boost::asio::ip;
    socket_.open(ip::tcp::v4());
    socket_.bind({ip::make_address(source), 0});
    socket_.connect({ip::make_address("127.0.0.1"), port});
  }
  bool Refused(std::chrono::milliseconds wait = 500ms) {
    // A receive timeout bounds the blocking recv below.
    timeval tv{0, int(std::chrono::microseconds(wait).count())};
    setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    // recv returns 0 when the server closes the connection, -1 when the timeout expires and 1 if a
    // byte arrives; only 0 counts as refused.
    return ::recv(socket_.native_handle(), &c, 1, 0) == 0;  // end of stream, not a time-out
  }

 private:
  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::socket socket_;
};

TEST_F(Robustness, AConnectionThatNeverRegistersIsClosedAfterTheRegisterTimeout) {
  // With a 2 s register timeout, idle never registers and late registers after 1.5 s.
  Start({"--register-timeout", "2"});
  WsTestClient idle, late;
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(idle.Connect(server->port()));
  ASSERT_TRUE(late.Connect(server->port()));
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(late.Write(R"({"type":"register","peerId":"333333333"})"));  // just in time
  EXPECT_EQ(ErrorText(idle.Read(10s)), "нет регистрации (register) за 2s; соединение закрыто");
  EXPECT_FALSE(idle.Read(5s));
  auto closed_after = std::chrono::steady_clock::now() - t0;
  EXPECT_TRUE(idle.Ended());
  EXPECT_EQ(idle.EndReason(), "close 1008");
  // The close must come between 2 s and 5 s after t0.
  EXPECT_GE(closed_after, 2s);
  EXPECT_LT(closed_after, 5s);
  // Exactly one refusal line, for idle alone.
  EXPECT_EQ(server->LogCount("refused: no register within 2s"), 1u);
  // The one that registered in time stays; so do the fixture's clients, registered at once.
  EXPECT_FALSE(late.Read(1s));
  EXPECT_FALSE(late.Ended());
  ExpectUndisturbed();
}

TEST_F(Robustness, ConnectionsPerAddressAreCapped) {
  // Of the 6 allowed, A and B use two, leaving room for the four held connections; each of the
  // next three must be closed at once.
  Start({"--max-connections-per-ip", "6"});  // A and B hold two of them
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<RawConnection>("127.0.0.1", server->port()));
    EXPECT_FALSE(held.back()->Refused()) << i;
  }
  for (int i = 0; i < 3; ++i) {
    RawConnection over("127.0.0.1", server->port());
    EXPECT_TRUE(over.Refused(5s)) << i;
  }
  // Another address has its own allowance, and one line in the log tells of the refusals.
  RawConnection other("127.0.0.2", server->port());
  EXPECT_FALSE(other.Refused());
  // A single log line covers all three refusals.
  EXPECT_EQ(server->LogCount("refused: more than 6 connections from 127.0.0.1"), 1u);
  // Room again once some have gone.
  held.resize(1);
  bool accepted = false;
  for (int i = 0; i < 50 && !accepted; ++i) {
    RawConnection again("127.0.0.1", server->port());
    accepted = !again.Refused(200ms);
  }
  EXPECT_TRUE(accepted);
  held.clear();
  ExpectUndisturbed();
}

TEST_F(Robustness, PresenceQueriesPerAddressAreRateLimited) {
  // The allowance is a burst of 5, then 5 per second, for each address.
  Start({"--max-presence-per-second", "5"});
  int ok = 0, limited = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 40; ++i) {
    auto r = testsupport::HttpGet(server->port(), "/presence?target=" + kB);
    if (r.status == 200) ++ok;
    if (r.status == 429) ++limited;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // A burst of 5, then 5 a second.
  EXPECT_GE(ok, 5);
  // The upper bound is the burst plus 5 per elapsed second plus one for rounding: after 0.4 s, ok
  // may be at most 5 + 2 + 1 = 8.
  EXPECT_LE(ok, 5 + int(seconds * 5) + 1) << seconds;
  // Every response must be either 200 or 429.
  EXPECT_EQ(ok + limited, 40);
  EXPECT_GT(limited, 0);
  // Waiting more than a second lets the allowance refill before ExpectUndisturbed runs.
  std::this_thread::sleep_for(1100ms);
  ExpectUndisturbed();
}

}  // namespace
}  // namespace signaling
