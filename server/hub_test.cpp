#include "hub.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/log.h"
#include "signaling/message.h"
#include "signaling/register_token.h"

namespace signal_server {
namespace {

class FakePeer : public Peer {
 public:
  explicit FakePeer(std::string name) : name_(std::move(name)) {}
  void Send(std::string text) override { sent.push_back(std::move(text)); }
  void Close(CloseWhy why) override { closed.push_back(why); }
  const std::string& Name() const override { return name_; }

  std::vector<std::string> sent;
  std::vector<CloseWhy> closed;
  std::string registered;  // what the session would keep

 private:
  std::string name_;
};

std::string Register(const std::string& id, const std::string& token = "") {
  signaling::SignalMessage m{"register", id, "", {}, ""};
  if (!token.empty()) m.Payload["registerToken"] = token;
  return signaling::EncodeMessage(m);
}

std::string ErrorOf(const std::string& text) {
  auto m = signaling::DecodeMessage(text);
  EXPECT_TRUE(m) << text;
  if (!m) return {};
  EXPECT_EQ(m->Type, "error") << text;
  return m->Error;
}

class HubTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakePeer> Connect(const std::string& name) {
    return std::make_shared<FakePeer>(name);
  }
  void Say(const std::shared_ptr<FakePeer>& p, const std::string& text) {
    hub.OnMessage(p, p->registered, text);
  }

  Hub hub{""};
};

TEST_F(HubTest, ForwardsUnderTheSendersRegisteredNumber) {
  auto a = Connect("a"), b = Connect("b");
  Say(a, Register("111111111"));
  Say(b, Register("222222222"));
  EXPECT_EQ(a->registered, "111111111");
  EXPECT_TRUE(hub.Online("222222222"));
  // The sender claims another number; the receiver sees the registered one.
  Say(a,
      R"({"type":"offer","peerId":"999999999","target":"222222222","payload":{"sdp":"v=0","accessCode":"АБВ123"}})");
  ASSERT_EQ(b->sent.size(), 1u);
  EXPECT_EQ(
      b->sent[0],
      R"({"type":"offer","peerId":"111111111","target":"222222222","payload":{"accessCode":"АБВ123","sdp":"v=0"}})");
  Say(b, R"({"type":"answer","target":"111111111","payload":{"sdp":"v=1"}})");
  Say(b, R"({"type":"ice","peerId":"222222222","target":"111111111","payload":{"candidate":"c"}})");
  ASSERT_EQ(a->sent.size(), 2u);
  EXPECT_EQ(
      a->sent[0],
      R"({"type":"answer","peerId":"222222222","target":"111111111","payload":{"sdp":"v=1"}})");
  EXPECT_EQ(
      a->sent[1],
      R"({"type":"ice","peerId":"222222222","target":"111111111","payload":{"candidate":"c"}})");
  EXPECT_TRUE(a->closed.empty());
  EXPECT_TRUE(b->closed.empty());
}

TEST_F(HubTest, OfflineTargetGetsAnErrorBack) {
  auto a = Connect("a");
  Say(a, Register("111111111"));
  Say(a, R"({"type":"offer","target":"333333333","payload":{"sdp":"v=0"}})");
  ASSERT_EQ(a->sent.size(), 1u);
  EXPECT_EQ(ErrorOf(a->sent[0]), "абонент 333333333 не в сети");
  EXPECT_TRUE(a->closed.empty());
}

TEST_F(HubTest, MessagesBeforeRegisterAreRefused) {
  auto a = Connect("a"), b = Connect("b");
  Say(b, Register("222222222"));
  Say(a, R"({"type":"offer","peerId":"111111111","target":"222222222","payload":{"sdp":"x"}})");
  EXPECT_TRUE(b->sent.empty());
  ASSERT_EQ(a->sent.size(), 1u);
  EXPECT_EQ(ErrorOf(a->sent[0]), "сначала нужна регистрация (register)");
  EXPECT_EQ(a->closed, std::vector<Peer::CloseWhy>{Peer::CloseWhy::kRefused});
}

TEST_F(HubTest, BadPeerIDIsRefused) {
  // Control characters would also forge lines in the server's log.
  for (const std::string& id : {std::string(), std::string(65, '1'),
                                std::string("1\n2026/01/01 fake"), std::string("1\x7f")}) {
    auto a = Connect("a");
    Say(a, Register(id));
    EXPECT_EQ(a->registered, "");
    ASSERT_EQ(a->sent.size(), 1u);
    EXPECT_EQ(ErrorOf(a->sent[0]), "регистрация отклонена: неверный peerId");
    EXPECT_EQ(a->closed.size(), 1u);
  }
  EXPECT_EQ(hub.Registered(), 0u);
}

TEST_F(HubTest, BadInputGetsAnErrorAndTheConnectionStays) {
  auto a = Connect("a");
  Say(a, Register("111111111"));
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"not json", "неверное сообщение: ожидается JSON-объект сигнализации"},
      {R"({"type":"offer","payload":{"sdp":5}})",
       "неверное сообщение: ожидается JSON-объект сигнализации"},
      {R"({"type":"Offer","target":"111111111"})", "неизвестный тип сообщения: \"Offer\""},
      {R"({"type":"error","target":"111111111","error":"x"})",
       "неизвестный тип сообщения: \"error\""},
      {R"({"type":"ice","payload":{"candidate":"c"}})", "не указан получатель (target)"},
      {R"({"type":"register","peerId":"222222222"})",
       "соединение уже зарегистрировано под номером 111111111"},
  };
  for (const auto& c : cases) {
    a->sent.clear();
    Say(a, c.text);
    ASSERT_EQ(a->sent.size(), 1u) << c.text;
    EXPECT_EQ(ErrorOf(a->sent[0]), c.error) << c.text;
  }
  EXPECT_TRUE(a->closed.empty());
  EXPECT_EQ(a->registered, "111111111");
  EXPECT_TRUE(hub.Online("111111111"));
  EXPECT_FALSE(hub.Online("222222222"));
}

TEST_F(HubTest, SecondRegistrationTakesTheNumberOver) {
  auto first = Connect("first"), second = Connect("second"), c = Connect("c");
  Say(first, Register("111111111"));
  Say(second, Register("111111111"));
  ASSERT_EQ(first->sent.size(), 1u);
  EXPECT_EQ(ErrorOf(first->sent[0]), "номер 111111111 подключён в другом месте");
  EXPECT_EQ(first->closed, std::vector<Peer::CloseWhy>{Peer::CloseWhy::kReplaced});

  // The old connection ending does not unregister the new one.
  hub.OnClosed(first.get(), first->registered);
  EXPECT_TRUE(hub.Online("111111111"));
  Say(c, Register("333333333"));
  Say(c, R"({"type":"ice","target":"111111111","payload":{"candidate":"x"}})");
  EXPECT_EQ(second->sent.size(), 1u);
  EXPECT_EQ(first->sent.size(), 1u);

  hub.OnClosed(second.get(), second->registered);
  EXPECT_FALSE(hub.Online("111111111"));
  EXPECT_EQ(hub.Registered(), 1u);
}

TEST(HubSecret, RegisterTokenMustMatch) {
  Hub hub("s3cret");
  struct Case {
    std::string token;
    bool accepted;
  } cases[] = {
      {signaling::RegisterToken("111111111", "s3cret"), true},
      {"", false},
      {signaling::RegisterToken("111111112", "s3cret"), false},
      {signaling::RegisterToken("111111111", "other"), false},
      {signaling::RegisterToken("111111111", "s3cret").substr(0, 63), false},
  };
  for (const auto& c : cases) {
    auto p = std::make_shared<FakePeer>("p");
    hub.OnMessage(p, p->registered, Register("111111111", c.token));
    EXPECT_EQ(hub.Online("111111111"), c.accepted) << c.token;
    EXPECT_EQ(p->closed.empty(), c.accepted) << c.token;
    if (!c.accepted) {
      ASSERT_EQ(p->sent.size(), 1u);
      EXPECT_EQ(ErrorOf(p->sent[0]), "регистрация отклонена: неверный registerToken");
    }
    hub.OnClosed(p.get(), p->registered);
  }
}

TEST_F(HubTest, NumbersThatAreNotNineDigitsAreQuotedInTheLog) {
  base::LogCapture log;
  auto a = Connect("a"), b = Connect("b");
  Say(a, Register("111111111"));
  Say(b, Register("111111111\u2028forged"));  // printable bytes, an invisible line separator
  EXPECT_TRUE(log.Contains("connection a registered 111111111"));
  EXPECT_TRUE(log.Contains("connection b registered \"111111111\\u2028forged\""))
      << testing::PrintToString(log.Lines());
}

}  // namespace
}  // namespace signal_server
