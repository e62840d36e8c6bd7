// The session's tables and routing with stand-in peers and no signaling server: candidate
// buffering, the dispatch of answers, candidates and errors, the end of table entries, and the
// checks made before anything is dialed. The multi-process tests cover the real connections.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "session/session_test_support.h"

namespace session {
namespace {

using ::testing::ElementsAre;

TEST_F(SessionTest, CandidatesWithoutAPeerWaitAndAreFlushedInArrivalOrder) {
  auto& s = Session();
  s.beginOffer("222");  // the host has read the viewer's offer
  for (const char* c : {"c1", "c2", "c3"}) s.handleSignalMessage(Msg("ice", "222", {{"candidate", c}}));
  EXPECT_THAT(s.pendingICEFor("222"), ElementsAre("c1", "c2", "c3"));
  EXPECT_EQ(log_.Count("AddRemoteICE"), 0u);  // queued silently: there was no peer

  // A flush without a peer leaves the list; one for a number without a list does nothing.
  s.flushPendingICE("222", nullptr);
  EXPECT_THAT(s.pendingICEFor("222"), ElementsAre("c1", "c2", "c3"));
  auto other = AddPeer("333");
  s.flushPendingICE("333", other);
  EXPECT_THAT(other->Calls(), ::testing::IsEmpty());

  auto peer = AddPeer("222");
  s.flushPendingICE("222", peer);
  EXPECT_THAT(peer->Calls(), ElementsAre("ice c1", "ice c2", "ice c3"));
  EXPECT_THAT(s.pendingICEFor("222"), ::testing::IsEmpty());

  // Later candidates go straight to the peer now in the table.
  s.handleSignalMessage(Msg("ice", "222", {{"candidate", "c4"}}));
  EXPECT_THAT(peer->Calls(), ElementsAre("ice c1", "ice c2", "ice c3", "ice c4"));
}

TEST_F(SessionTest, ARefusedCandidateIsLoggedAndQueuedBehindThoseThatArrivedMeanwhile) {
  auto& s = Session();
  s.beginOffer("222");
  for (const char* c : {"c1", "c2", "c3"}) s.enqueueICE("222", c);
  auto peer = AddPeer("222");
  peer->Refuse("c2");
  // A candidate arriving while the flush runs: the stack refuses it too (no description yet).
  peer->Refuse("late");
  bool once = false;
  peer->OnAddICE([&](const std::string& c) {
    if (c == "c1" && !once) {
      once = true;
      s.tryAddRemoteICE("222", peer, "late");
    }
  });
  s.flushPendingICE("222", peer);
  EXPECT_THAT(peer->Calls(), ElementsAre("ice c1", "ice c3"));
  EXPECT_THAT(s.pendingICEFor("222"), ElementsAre("late", "c2"));
  EXPECT_EQ(log_.Count("AddRemoteICE (flush): refused c2"), 1u);
  EXPECT_EQ(log_.Count("AddRemoteICE (буфер): refused late"), 1u);

  // A new outbound attempt drops what waited for the number.
  s.clearPendingICE("222");
  EXPECT_THAT(s.pendingICEFor("222"), ::testing::IsEmpty());
}

TEST_F(SessionTest, AnswersAreAppliedToTheirPeerOrLoggedAndErrorsShown) {
  auto& s = Session();
  s.handleSignalMessage(Msg("answer", "555555555", {{"sdp", "v=0"}}));
  EXPECT_EQ(log_.Count("answer от неизвестного пира 555555555, игнор"), 1u);

  auto peer = AddPeer("222");
  s.enqueueICE("222", "c1");
  s.handleSignalMessage(Msg("answer", "222", {{"sdp", "v=0"}}));
  EXPECT_THAT(peer->Calls(), ElementsAre("answer v=0", "ice c1"));

  peer->FailAnswers("wrong state");
  s.handleSignalMessage(Msg("answer", "222", {{"sdp", "v=1"}}));
  EXPECT_EQ(log_.Count("ApplyAnswer: wrong state"), 1u);
  EXPECT_TRUE(WaitForStatus("ошибка WebRTC (answer): wrong state"));
  EXPECT_EQ(s.peerFor("222"), peer);  // left open; the attempt's time limit ends it

  // The server's error text becomes the status; an empty one, an offer or answer without SDP,
  // a candidate without text and unknown types change nothing.
  s.handleSignalMessage(Msg("error", "", {}, "peer offline"));
  size_t tasks = s.workStarted();
  s.handleSignalMessage(Msg("error", "", {}, ""));
  s.handleSignalMessage(Msg("offer", "333", {{"sdp", ""}}));
  s.handleSignalMessage(Msg("offer", "333", {}));
  s.handleSignalMessage(Msg("answer", "444", {}));
  s.handleSignalMessage(Msg("ice", "444", {{"candidate", ""}}));
  s.handleSignalMessage(Msg("register", "444", {{"sdp", "x"}}));
  EXPECT_EQ(s.workStarted(), tasks);
  EXPECT_THAT(s.pendingICEFor("444"), ::testing::IsEmpty());
  EXPECT_THAT(Statuses(), ElementsAre("ошибка WebRTC (answer): wrong state", "peer offline"));
  EXPECT_EQ(log_.Count("неизвестного"), 1u);
}

TEST_F(SessionTest, AnEndedPeerLeavesANewerEntryOfItsNumberAlone) {
  auto& s = Session();
  auto first = AddPeer("222");
  auto second = AddPeer("222");  // replaces and closes the first
  EXPECT_EQ(first->Closes(), 1);
  auto other = AddPeer("333");

  s.onPeerDisconnected("222", first);
  EXPECT_EQ(s.peerFor("222"), second);

  s.shutdownPeer("333", other);
  EXPECT_EQ(other->Closes(), 1);
  EXPECT_EQ(s.peerFor("333"), nullptr);
  EXPECT_TRUE(WaitForStatus("активных соединений: 1"));
  s.onPeerDisconnected("222", second);
  EXPECT_EQ(s.peerFor("222"), nullptr);
  EXPECT_TRUE(WaitForStatus(kReady));
}

TEST_F(SessionTest, ConnectionsAndTestsAreRefusedBeforeAnythingIsDialed) {
  auto& s = Session();
  const std::pair<std::string, std::string> connects[] = {
      {"  - ", "Укажите ID удалённого компьютера"},
      {"111 111 111", "Нельзя подключиться к своему же ID"},
      {"222222222|Ключ4", "Пароль: ровно 6 символов — русские буквы и цифры, минимум одна заглавная"},
      {"222222222|ключ42", "Пароль: ровно 6 символов — русские буквы и цифры, минимум одна заглавная"},
      {"222-222-222| Ключ42 ", "Ещё нет связи с сервером — подождите «Готово» внизу и нажмите снова"},
  };
  for (const auto& [typed, want] : connects) {
    size_t bar = typed.find('|');
    std::string id = typed.substr(0, bar);
    std::string code = bar == std::string::npos ? "" : typed.substr(bar + 1);
    s.connectOutbound(id, nullptr, code, false);
    EXPECT_TRUE(WaitForStatus(want)) << typed;
  }
  const std::pair<std::string, std::string> tests[] = {
      {"", "Укажите ID компьютера для проверки"},
      {"111-111-111", "Нельзя проверить свой же ID — укажите номер другого компьютера"},
      {"222222222", "Ещё нет связи с сервером — подождите «Готово» внизу окна"},
  };
  for (const auto& [typed, want] : tests) {
    s.RunDiagnostics(typed, "");
    EXPECT_TRUE(WaitForStatus(want)) << typed;
  }
  EXPECT_EQ(s.workStarted(), 0u);
  EXPECT_FALSE(base::ReadFile(dir_.File("connection_test.log")));

  s.DisconnectOutbound();
  EXPECT_TRUE(WaitForStatus("Нет активного подключения к другому ПК"));
  auto sent = s.SendOutboundFile("a.txt", "x");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message(), "нет активного исходящего подключения");
  EXPECT_FALSE(s.QueryPeerOnline("222222222"));
  EXPECT_FALSE(s.QueryPeerOnline("   "));
}

TEST_F(SessionTest, PlainWebSocketURLsAreWarnedAboutOnceAndDialsRetried) {
  const std::pair<std::string, size_t> rows[] = {
      {"  ws://127.0.0.1:9/ws", 1},
      {"WS://127.0.0.1:9/ws", 0},
  };
  for (const auto& [url, warnings] : rows) {
    log_.Clear();
    cfg_.SignalingURL = url;
    FakeSessionUi ui;
    controller s(cfg_, &ui, runtime_, platform_, SessionTimings{});
    s.Start();
    EXPECT_TRUE(ui.WaitForEvent("status Нет связи с сервером. Повтор через 1s…", 10s)) << url;
    s.Stop();
    EXPECT_EQ(log_.Count("signaling: предупреждение: используется ws:// без TLS"), warnings) << url;
    EXPECT_EQ(log_.Count("signaling dial error:"), 1u) << url;
  }
}

}  // namespace
}  // namespace session
