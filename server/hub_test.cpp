/*
 * Tests Hub's registration, routing, ownership and presence rules through FakePeer, which records
 * what was sent and closed and applies Settle at once. The first group runs without a directory,
 * so every register is decided inside OnMessage and Online answers before it returns. The second
 * group installs FakeDirectory, which holds each register and route callback until the test
 * answers it, so tests can check the state before and after the shared verdict. Table-driven cases
 * tag their failures with the case's input or name.
 */
#include "hub.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/log.h"
#include "signaling/message.h"
#include "signaling/register_token.h"

namespace signal_server {
namespace {

// Send and Close only append to vectors the tests inspect; Settle writes into this peer's reg
// immediately.
class FakePeer : public Peer {
 public:
  explicit FakePeer(std::string name) : name_(std::move(name)) {}
  void Send(std::string text) override { sent.push_back(std::move(text)); }
  void Close(CloseWhy why) override { closed.push_back(why); }
  void Settle(std::function<void(Registration&)> settle) override { settle(reg); }
  const std::string& Name() const override { return name_; }

  std::vector<std::string> sent;
  std::vector<CloseWhy> closed;
  // Passed to OnMessage as the connection's registration, so a test reads the number the hub
  // assigned.
  Registration reg;  // what the session would keep

 private:
  std::string name_;
};

// An empty token or proof is left out of the payload entirely, which Hub reads the same as an
// empty value.
std::string Register(const std::string& id, const std::string& token = "",
                     const std::string& proof = "") {
  signaling::SignalMessage m{"register", id, "", {}, ""};
  if (!token.empty()) m.Payload["registerToken"] = token;
  if (!proof.empty()) m.Payload["ownerProof"] = proof;
  return signaling::EncodeMessage(m);
}

// Returns false if done never ran; without a directory Hub::Online always calls done before
// returning, so that does not happen in the first group.
bool Online(const Hub& hub, const std::string& id) {
  bool online = false;
  hub.Online(id, [&](bool o) { online = o; });
  return online;
}

// Returns an empty string when the text does not decode, after failing the check.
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
    // Expects true because without a directory no verdict waits.
    EXPECT_TRUE(hub.OnMessage(p, p->reg, text));  // alone, every verdict is immediate
  }

  Hub hub{HubOptions{}};
};

TEST_F(HubTest, ForwardsUnderTheSendersRegisteredNumber) {
  auto a = Connect("a"), b = Connect("b");
  Say(a, Register("111111111"));
  Say(b, Register("222222222"));
  EXPECT_EQ(a->reg.number, "111111111");
  EXPECT_TRUE(Online(hub, "222222222"));
  // The sender claims another number; the receiver sees the registered one.
  Say(a,
      R"({"type":"offer","peerId":"999999999","target":"222222222","payload":{"sdp":"v=0","accessCode":"АБВ123"}})");
  ASSERT_EQ(b->sent.size(), 1u);
  // The expected text lists the payload keys as accessCode then sdp, the reverse of the input, and
  // keeps the Cyrillic value intact.
  EXPECT_EQ(
      b->sent[0],
      R"({"type":"offer","peerId":"111111111","target":"222222222","payload":{"accessCode":"АБВ123","sdp":"v=0"}})");
  // An "answer" without any peerId still arrives with the sender's registered number.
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
  // An offline target only produces an error; the sender stays connected.
  EXPECT_TRUE(a->closed.empty());
}

TEST_F(HubTest, MessagesBeforeRegisterAreRefused) {
  auto a = Connect("a"), b = Connect("b");
  Say(b, Register("222222222"));
  Say(a, R"({"type":"offer","peerId":"111111111","target":"222222222","payload":{"sdp":"x"}})");
  // The message is not forwarded, even though its peerId and target look valid.
  EXPECT_TRUE(b->sent.empty());
  ASSERT_EQ(a->sent.size(), 1u);
  EXPECT_EQ(ErrorOf(a->sent[0]), "сначала нужна регистрация (register)");
  EXPECT_EQ(a->closed, std::vector<Peer::CloseWhy>{Peer::CloseWhy::kRefused});
}

// Each case lists whether the id is accepted by default and with allow_any_number; the empty id
// and the 65-byte id exceed both rules, and control characters are refused in both modes.
TEST(HubPeerID, OnlyNineDigitsUnlessAnyNumberIsAllowed) {
  struct Case {
    std::string id;
    bool by_default, with_any_number;
  } cases[] = {
      {"123456789", true, true},
      {"111111111x", false, true},  // would read as 111 111 111 on a host's screen
      {"12345678", false, true},
      {"1234567890", false, true},
      {"١٢٣٤٥٦٧٨٩", false, true},  // Arabic-Indic digits are not ASCII digits
      {"alice", false, true},
      {"", false, false},
      {std::string(65, '1'), false, false},
      // Control characters would also forge lines in the server's log.
      {"1\n2026/01/01 fake", false, false},
      {"1\x7f", false, false},
  };
  // A fresh hub per mode, so the results of one mode cannot leak into the other.
  for (bool any : {false, true}) {
    Hub hub(HubOptions{.allow_any_number = any});
    for (const auto& c : cases) {
      auto a = std::make_shared<FakePeer>("a");
      EXPECT_TRUE(hub.OnMessage(a, a->reg, Register(c.id)));
      bool want = any ? c.with_any_number : c.by_default;
      EXPECT_EQ(a->reg.number, want ? c.id : "") << c.id << " any=" << any;
      EXPECT_EQ(Online(hub, c.id), want) << c.id;
      // AcceptablePeerID must agree with what registration actually did for the same id.
      EXPECT_EQ(hub.AcceptablePeerID(c.id), want) << c.id;
      if (!want) {
        ASSERT_EQ(a->sent.size(), 1u);
        EXPECT_EQ(ErrorOf(a->sent[0]), "регистрация отклонена: неверный peerId");
        EXPECT_EQ(a->closed, std::vector<Peer::CloseWhy>{Peer::CloseWhy::kRefused});
      }
      // Closing every connection, accepted or not, must leave the registry empty, which the check
      // after the loop confirms.
      hub.OnClosed(a.get(), a->reg);
    }
    EXPECT_EQ(hub.Registered(), 0u);
  }
}

// Each bad input gets one error while the connection stays registered; a repeated register is
// refused without changing the number.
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
    // Cleared so each case is checked for exactly one error of its own.
    a->sent.clear();
    Say(a, c.text);
    ASSERT_EQ(a->sent.size(), 1u) << c.text;
    EXPECT_EQ(ErrorOf(a->sent[0]), c.error) << c.text;
  }
  EXPECT_TRUE(a->closed.empty());
  EXPECT_EQ(a->reg.number, "111111111");
  EXPECT_TRUE(Online(hub, "111111111"));
  EXPECT_FALSE(Online(hub, "222222222"));
}

// Each case registers first and then second on 111111111 with the given proofs; only the owner's
// own proof lets the newcomer take over, every other combination refuses the newcomer and keeps
// the first connection.
TEST_F(HubTest, ALiveNumberIsNotTakenOverWithoutItsOwnersProof) {
  const std::string proof(64, 'a');
  struct Case {
    const char* name;
    std::string first_proof, second_proof;
    bool taken_over;
    const char* refusal;
  } cases[] = {
      {"no proofs", "", "", false, "регистрация отклонена: номер 111111111 уже подключён"},
      {"newcomer with a proof", "", proof, false,
       "регистрация отклонена: номер 111111111 уже подключён"},
      {"newcomer without the owner's proof", proof, "", false,
       "регистрация отклонена: номер 111111111 защищён подтверждением владельца (ownerProof)"},
      {"another proof", proof, std::string(64, 'b'), false,
       "регистрация отклонена: неверный ownerProof для номера 111111111"},
      {"the owner again", proof, proof, true, ""},
  };
  for (const auto& c : cases) {
    // A new hub per case, so bindings from earlier cases cannot decide later ones.
    Hub hub{HubOptions{}};
    auto first = Connect("first"), second = Connect("second"), b = Connect("b");
    EXPECT_TRUE(hub.OnMessage(first, first->reg, Register("111111111", "", c.first_proof)));
    EXPECT_TRUE(hub.OnMessage(second, second->reg, Register("111111111", "", c.second_proof)));
    // b's "ice" shows who really holds the number: only the holder receives it.
    EXPECT_TRUE(hub.OnMessage(b, b->reg, Register("222222222")));
    EXPECT_TRUE(hub.OnMessage(
        b, b->reg, R"({"type":"ice","target":"111111111","payload":{"candidate":"x"}})"));
    auto& holder = c.taken_over ? second : first;
    auto& other = c.taken_over ? first : second;
    EXPECT_EQ(holder->reg.number, "111111111") << c.name;
    EXPECT_TRUE(holder->closed.empty()) << c.name;
    // The holder's only message is the ice candidate, so it got no error from the contest.
    ASSERT_EQ(holder->sent.size(), 1u) << c.name;
    EXPECT_EQ(signaling::DecodeMessage(holder->sent[0])->Payload.at("candidate"), "x");
    ASSERT_EQ(other->sent.size(), 1u) << c.name;
    if (c.taken_over) {
      EXPECT_EQ(ErrorOf(other->sent[0]), "номер 111111111 подключён в другом месте");
      EXPECT_EQ(other->closed, std::vector<Peer::CloseWhy>{Peer::CloseWhy::kReplaced});
    } else {
      EXPECT_EQ(ErrorOf(other->sent[0]), c.refusal) << c.name;
      EXPECT_EQ(other->closed, std::vector<Peer::CloseWhy>{Peer::CloseWhy::kRefused});
      EXPECT_EQ(other->reg.number, "");
    }
    // The loser ending does not unregister the holder.
    hub.OnClosed(other.get(), other->reg);
    EXPECT_TRUE(Online(hub, "111111111")) << c.name;
    hub.OnClosed(holder.get(), holder->reg);
    EXPECT_FALSE(Online(hub, "111111111")) << c.name;
  }
}

// A proof binds the number beyond its connection: after the owner leaves, a register without a
// proof or with another proof is refused, and only the same proof gets the number back.
TEST_F(HubTest, TheFirstProofBindsTheNumberAfterItsConnectionHasGone) {
  auto owner = Connect("owner");
  Say(owner, Register("111111111", "", "proof-1"));
  hub.OnClosed(owner.get(), owner->reg);
  ASSERT_FALSE(Online(hub, "111111111"));
  // Offline, the number still belongs to its proof.
  for (const std::string& proof : {std::string(), std::string("proof-2")}) {
    auto intruder = Connect("intruder");
    Say(intruder, Register("111111111", "", proof));
    EXPECT_EQ(intruder->reg.number, "") << proof;
    EXPECT_EQ(intruder->closed, std::vector<Peer::CloseWhy>{Peer::CloseWhy::kRefused});
  }
  auto back = Connect("back");
  Say(back, Register("111111111", "", "proof-1"));
  EXPECT_EQ(back->reg.number, "111111111");
  // The owner's return sends it nothing, no error and no notice.
  EXPECT_TRUE(back->sent.empty());
  // Malformed proofs are refused before anything is bound.
  for (const std::string& bad : {std::string(129, 'a'), std::string("with space"),
                                 std::string("tab\there"), std::string("кириллица")}) {
    auto p = Connect("p");
    Say(p, Register("333333333", "", bad));
    ASSERT_EQ(p->sent.size(), 1u);
    EXPECT_EQ(ErrorOf(p->sent[0]), "регистрация отклонена: неверный ownerProof");
  }
  auto plain = Connect("plain");
  Say(plain, Register("333333333"));
  EXPECT_EQ(plain->reg.number, "333333333");
}

// With allow_takeover the newest connection wins for a number without a proof, but a number bound
// by a proof is still refused to a newcomer without it.
TEST(HubTakeover, AllowTakeoverRestoresNewestWinsOnlyWithoutProof) {
  Hub hub(HubOptions{.allow_takeover = true});
  auto first = std::make_shared<FakePeer>("first"), second = std::make_shared<FakePeer>("second");
  EXPECT_TRUE(hub.OnMessage(first, first->reg, Register("111111111")));
  EXPECT_TRUE(hub.OnMessage(second, second->reg, Register("111111111")));
  EXPECT_EQ(first->closed, std::vector<Peer::CloseWhy>{Peer::CloseWhy::kReplaced});
  EXPECT_EQ(second->reg.number, "111111111");
  auto owner = std::make_shared<FakePeer>("owner"), third = std::make_shared<FakePeer>("third");
  EXPECT_TRUE(hub.OnMessage(owner, owner->reg, Register("222222222", "", "p")));
  EXPECT_TRUE(hub.OnMessage(third, third->reg, Register("222222222")));
  EXPECT_EQ(third->closed, std::vector<Peer::CloseWhy>{Peer::CloseWhy::kRefused});
  EXPECT_TRUE(owner->closed.empty());
}

// Only the token computed for this exact id and secret passes; a token for another id, another
// secret, or a one-character-short prefix is refused.
TEST(HubSecret, RegisterTokenMustMatch) {
  Hub hub(HubOptions{.register_secret = "s3cret"});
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
    EXPECT_TRUE(hub.OnMessage(p, p->reg, Register("111111111", c.token)));
    EXPECT_EQ(Online(hub, "111111111"), c.accepted) << c.token;
    EXPECT_EQ(p->closed.empty(), c.accepted) << c.token;
    if (!c.accepted) {
      ASSERT_EQ(p->sent.size(), 1u);
      EXPECT_EQ(ErrorOf(p->sent[0]), "регистрация отклонена: неверный registerToken");
    }
    // Closing each peer resets the registry, so the next case's Online check sees only its own
    // result.
    hub.OnClosed(p.get(), p->reg);
  }
}

// Only a server that takes hand-made numbers registers such a one at all.
TEST(HubLogTest, NumbersThatAreNotNineDigitsAreQuotedInTheLog) {
  base::LogCapture log;
  Hub hub(HubOptions{.allow_any_number = true});
  auto a = std::make_shared<FakePeer>("a"), b = std::make_shared<FakePeer>("b");
  EXPECT_TRUE(hub.OnMessage(a, a->reg, Register("111111111")));
  // Printable bytes and an invisible line separator.
  EXPECT_TRUE(hub.OnMessage(b, b->reg, Register("111111111\u2028forged")));
  EXPECT_TRUE(log.Contains("connection a registered 111111111"));
  EXPECT_TRUE(log.Contains("connection b registered \"111111111\\u2028forged\""))
      << testing::PrintToString(log.Lines());
}

}  // namespace
}  // namespace signal_server

namespace signal_server {
namespace {

// The shared state as a test drives it: every request waits until the test answers it.
class FakeDirectory : public Directory {
 public:
  // Register and Route keep their callbacks pending until a test calls them; Online answers at
  // once with the preset optional, where nullopt means no answer.
  bool Up() const override { return up; }
  void Register(Claim claim, std::function<void(std::optional<Verdict>)> done) override {
    claims.push_back(claim);
    pending_claims.push_back(std::move(done));
  }
  void Release(const std::string& number, uint64_t generation) override {
    released.emplace_back(number, generation);
  }
  void Route(const std::string& target, std::string text, std::function<void(bool)> done) override {
    routed.emplace_back(target, std::move(text));
    pending_routes.push_back(std::move(done));
  }
  void Online(const std::string&, std::function<void(std::optional<bool>)> done) override {
    done(online);
  }

  bool up = true;
  std::optional<bool> online;
  std::vector<Claim> claims;
  std::vector<std::function<void(std::optional<Verdict>)>> pending_claims;
  std::vector<std::pair<std::string, uint64_t>> released;
  std::vector<std::pair<std::string, std::string>> routed;
  std::vector<std::function<void(bool)>> pending_routes;
};

class HubSharedTest : public ::testing::Test {
 protected:
  // The directory is set before any connection, as SetDirectory requires.
  HubSharedTest() { hub.SetDirectory(&directory); }
  // Registers `p` as `id` and lets the directory answer `v`.
  void RegisterAnswered(const std::shared_ptr<FakePeer>& p, const std::string& id,
                        std::optional<Verdict> v, const std::string& proof = "") {
    // With the directory up, a register returns false and the connection stays unregistered until
    // the verdict arrives.
    EXPECT_FALSE(hub.OnMessage(p, p->reg, Register(id, "", proof)));  // waits for the directory
    EXPECT_EQ(p->reg.number, "");
    // Answers the newest pending claim, which is the one just made.
    auto done = std::move(directory.pending_claims.back());
    directory.pending_claims.pop_back();
    done(v);
  }

  FakeDirectory directory;
  Hub hub{HubOptions{}};
};

TEST_F(HubSharedTest, TheDirectoryDecidesAndTheConnectionReadsOnAfterwards) {
  auto first = std::make_shared<FakePeer>("first"), second = std::make_shared<FakePeer>("second");
  RegisterAnswered(first, "111111111", Verdict::kAccept, "proof");
  ASSERT_EQ(directory.claims.size(), 1u);
  // The claim carries the digest of the proof, not the proof, and live_here is false because
  // nobody held the number before.
  EXPECT_EQ(directory.claims[0].proof_digest, OwnerProofDigest("proof"));
  EXPECT_FALSE(directory.claims[0].live_here);
  EXPECT_EQ(first->reg.number, "111111111");
  EXPECT_TRUE(hub.OnlineHere("111111111"));

  // Refused by the shared state: told and closed; the first stays.
  RegisterAnswered(second, "111111111", Verdict::kWrongProof, "other");
  // This time first holds the number locally, so the claim says so.
  EXPECT_TRUE(directory.claims[1].live_here);
  EXPECT_EQ(second->reg.number, "");
  ASSERT_EQ(second->sent.size(), 1u);
  EXPECT_EQ(ErrorOf(second->sent[0]),
            "регистрация отклонена: неверный ownerProof для номера 111111111");
  EXPECT_EQ(second->closed, std::vector<Peer::CloseWhy>{Peer::CloseWhy::kRefused});
  EXPECT_TRUE(first->closed.empty());

  // Accepted elsewhere for the same number: the local holder is replaced.
  auto third = std::make_shared<FakePeer>("third");
  // An accept from the directory goes through Install, which replaces the local holder without
  // deciding again.
  RegisterAnswered(third, "111111111", Verdict::kAccept, "proof");
  EXPECT_EQ(first->closed, std::vector<Peer::CloseWhy>{Peer::CloseWhy::kReplaced});
  hub.OnClosed(first.get(), first->reg);
  // first's generation is older than the third's, so its closing does not remove third's entry.
  EXPECT_TRUE(hub.OnlineHere("111111111"));
  ASSERT_EQ(directory.released.size(), 1u);
  // The release carries first's own generation; second never registered and so released nothing.
  EXPECT_EQ(directory.released[0], std::make_pair(std::string("111111111"), first->reg.generation));
}

TEST_F(HubSharedTest, WithoutAnAnswerFromRedisTheNodeDecidesAlone) {
  auto owner = std::make_shared<FakePeer>("owner"), other = std::make_shared<FakePeer>("other");
  // With no answer the node decides alone, and the proof is bound locally as well.
  RegisterAnswered(owner, "111111111", std::nullopt, "proof");
  EXPECT_EQ(owner->reg.number, "111111111");
  // The binding made alone holds for the next one, also decided alone.
  RegisterAnswered(other, "111111111", std::nullopt);
  EXPECT_EQ(other->reg.number, "");
  EXPECT_EQ(other->closed, std::vector<Peer::CloseWhy>{Peer::CloseWhy::kRefused});
  // With the directory down nothing waits at all.
  directory.up = false;
  auto third = std::make_shared<FakePeer>("third");
  // With the directory down, OnMessage decides at once and sends no claim.
  EXPECT_TRUE(hub.OnMessage(third, third->reg, Register("222222222")));
  EXPECT_EQ(third->reg.number, "222222222");
}

TEST_F(HubSharedTest, RoutingPresenceAndWhatOtherNodesSend) {
  auto a = std::make_shared<FakePeer>("a"), b = std::make_shared<FakePeer>("b");
  RegisterAnswered(a, "111111111", Verdict::kAccept);
  RegisterAnswered(b, "222222222", Verdict::kAccept);
  // Local targets never go through Redis.
  EXPECT_TRUE(hub.OnMessage(a, a->reg,
                            R"({"type":"ice","target":"222222222","payload":{"candidate":"l"}})"));
  // b, connected to this node, receives the candidate directly and nothing is routed.
  EXPECT_EQ(b->sent.size(), 1u);
  EXPECT_TRUE(directory.routed.empty());
  // Another node's: handed over with the sender rewritten; "nobody holds it" reads as offline.
  EXPECT_TRUE(hub.OnMessage(
      a, a->reg,
      R"({"type":"ice","peerId":"999999999","target":"333333333","payload":{"candidate":"r"}})"));
  ASSERT_EQ(directory.routed.size(), 1u);
  EXPECT_EQ(directory.routed[0].first, "333333333");
  // The text handed to the directory already has the sender's peerId rewritten to 111111111.
  EXPECT_EQ(
      directory.routed[0].second,
      R"({"type":"ice","peerId":"111111111","target":"333333333","payload":{"candidate":"r"}})");
  // Answering "not delivered" gives the sender the offline error.
  directory.pending_routes[0](false);
  ASSERT_EQ(a->sent.size(), 1u);
  EXPECT_EQ(ErrorOf(a->sent[0]), "абонент 333333333 не в сети");

  directory.online = true;
  EXPECT_TRUE(Online(hub, "333333333"));
  directory.online = std::nullopt;  // Redis did not answer: what this node knows
  // With no answer, local knowledge decides: 333333333 is not held here, while 111111111 is found
  // locally without asking the directory.
  EXPECT_FALSE(Online(hub, "333333333"));
  EXPECT_TRUE(Online(hub, "111111111"));

  hub.DeliverHere("222222222", "from another node");
  EXPECT_EQ(b->sent.back(), "from another node");
  // A delivery for a number not held here is dropped without any error.
  hub.DeliverHere("444444444", "nobody");  // dropped
  // A stale order to close (an older generation) is ignored; the current one closes.
  hub.Displace("222222222", b->reg.generation + 100);
  EXPECT_TRUE(b->closed.empty());
  ASSERT_EQ(hub.HeldHere().size(), 2u);
  // The matching generation removes the entry and closes b as replaced, with the error queued
  // first.
  hub.Displace("222222222", b->reg.generation);
  EXPECT_EQ(b->closed, std::vector<Peer::CloseWhy>{Peer::CloseWhy::kReplaced});
  EXPECT_EQ(ErrorOf(b->sent.back()), "номер 222222222 подключён в другом месте");
  EXPECT_FALSE(hub.OnlineHere("222222222"));
}

}  // namespace
}  // namespace signal_server
