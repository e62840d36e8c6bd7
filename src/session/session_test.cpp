// The session's tables and routing with stand-in peers: candidate buffering, the dispatch of
// answers, candidates and errors, the end of table entries, the checks made before anything is
// dialed, and — dialled into a scripted server that only listens — the life of outbound attempts
// and incoming connections (one outbound connection at a time, blips, input before the channel
// opens) and what remote text does to the log. The multi-process tests cover the real connections.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "p2p/messages.h"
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
  EXPECT_EQ(log_.Count("AddRemoteICE (flush): \"refused c2\""), 1u);
  EXPECT_EQ(log_.Count("AddRemoteICE (буфер): \"refused late\""), 1u);

  // A new outbound attempt drops what waited for the number.
  s.clearPendingICE("222");
  EXPECT_THAT(s.pendingICEFor("222"), ::testing::IsEmpty());
}

TEST_F(SessionTest, AnswersAreAppliedToTheirPeerOrLoggedAndErrorsShown) {
  auto& s = Session();
  s.handleSignalMessage(Msg("answer", "555", {{"sdp", "v=0"}}));
  EXPECT_EQ(log_.Count("answer от неизвестного пира \"555\", игнор"), 1u);

  auto peer = AddPeer("222");
  s.enqueueICE("222", "c1");
  s.handleSignalMessage(Msg("answer", "222", {{"sdp", "v=0"}}));
  EXPECT_THAT(peer->Calls(), ElementsAre("answer v=0", "ice c1"));

  peer->FailAnswers("wrong state");
  s.handleSignalMessage(Msg("answer", "222", {{"sdp", "v=1"}}));
  EXPECT_EQ(log_.Count("ApplyAnswer: \"wrong state\""), 1u);
  EXPECT_TRUE(WaitForStatus("ошибка WebRTC (answer): \"wrong state\""));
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
  EXPECT_THAT(Statuses(), ElementsAre("ошибка WebRTC (answer): \"wrong state\"", "peer offline"));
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
  auto sent = s.SendOutboundFile("a.txt", "x", {});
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

constexpr char kCode[] = "Ключ42";
using p2p::PeerConnectionState;

std::string Input(const std::string& event) {
  return std::string(p2p::kTagInput) + event;
}

TEST_F(SessionTest, OneOutboundConnectionAtATimeWithInputHeldUntilItsChannelOpens) {
  auto& s = Online();
  s.connectOutbound("222 222 222", nullptr, "", false);
  auto a = Made(0);
  ASSERT_NE(a, nullptr);
  EXPECT_THAT(a->Calls(), ElementsAre("create offer"));
  a->Report(PeerConnectionState::Connected);
  ASSERT_TRUE(WaitForStatus("Подключено к 222 222 222 — щёлкните по экрану для управления"));
  ASSERT_TRUE(ui_.WaitForEvent("input on", 5s));

  // Connected, but the channel is still opening: input waits, in order, and goes first once it
  // is open; a person who clicks far too long into a channel that does not open loses the rest.
  for (int i = 0; i < 70; ++i) ASSERT_TRUE(ui_.SendInput(fmt::format(R"({{"t":"mm","n":{}}})", i)));
  EXPECT_EQ(a->Channel()->SentCount(), 0u);
  EXPECT_EQ(log_.Count("send input: канал ещё не открыт, ввод сверх 64 событий отброшен"), 1u);
  a->Channel()->SetState(p2p::ReadyState::Open);
  Settle();
  ASSERT_TRUE(ui_.SendInput(R"({"t":"kr","r":1103})"));
  auto sent = a->Channel()->Sent();
  ASSERT_EQ(sent.size(), 65u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(sent[i], Input(fmt::format(R"({{"t":"mm","n":{}}})", i)));
  EXPECT_EQ(sent[64], Input(R"({"t":"kr","r":1103})"));

  // Connecting elsewhere ends this connection first, as "Отключиться" would.
  s.connectOutbound("333333333", nullptr, "", false);
  auto b = Made(1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->Closes(), 1);
  EXPECT_THAT(s.peerNumbers(), ElementsAre("333333333"));
  EXPECT_THAT(Statuses(), ::testing::IsSupersetOf({"Отключаемся от 222 222 222…",
                                                   "Подключаемся к 333 333 333…"}));
  auto events = ui_.Events();
  auto ended = std::find(events.begin(), events.end(), "status Отключаемся от 222 222 222…");
  auto next = std::find(events.begin(), events.end(), "status Подключаемся к 333 333 333…");
  ASSERT_LT(ended, next);
  EXPECT_NE(std::find(ended, next, "input off"), next);
  EXPECT_NE(std::find(ended, next, "clear"), next);

  b->Report(PeerConnectionState::Connected);
  b->Channel()->SetState(p2p::ReadyState::Open);
  ASSERT_TRUE(WaitForStatus("Подключено к 333 333 333 — щёлкните по экрану для управления"));
  Settle();
  ASSERT_TRUE(ui_.SendInput(R"({"t":"md"})"));
  EXPECT_THAT(b->Channel()->Sent(), ElementsAre(Input(R"({"t":"md"})")));
  EXPECT_EQ(a->Channel()->SentCount(), 65u);

  // "Отключиться" reaches the newer connection; after it there is nothing left.
  s.DisconnectOutbound();
  ASSERT_TRUE(WaitForStatus("Отключаемся от 333 333 333…"));
  Settle();
  EXPECT_EQ(b->Closes(), 1);
  EXPECT_THAT(s.peerNumbers(), ::testing::IsEmpty());
  s.DisconnectOutbound();
  ASSERT_TRUE(WaitForStatus("Нет активного подключения к другому ПК"));
}

TEST_F(SessionTest, ReconnectingToTheConnectedNumberLeavesTheNewConnectionItsRecords) {
  auto& s = Online();
  s.connectOutbound("222222222", nullptr, "", false);
  auto a = Made(0);
  ASSERT_NE(a, nullptr);
  a->Report(PeerConnectionState::Connected);
  a->Channel()->SetState(p2p::ReadyState::Open);
  ASSERT_TRUE(WaitForStatus("Подключено к 222 222 222 — щёлкните по экрану для управления"));

  // A double-click on the card of the computer on screen: the old peer is closed first, and its
  // report of that comes after the new attempt has taken its place.
  s.connectOutbound("222222222", nullptr, "", false);
  auto b = Made(1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->Closes(), 1);
  b->Report(PeerConnectionState::Connected);
  b->Channel()->SetState(p2p::ReadyState::Open);
  Settle();
  EXPECT_EQ(s.peerFor("222222222"), b);
  EXPECT_EQ(EventCount("status Подключено к 222 222 222 — щёлкните по экрану для управления"), 2u);

  // Files, input and "Отключиться" all reach the new connection.
  auto file = s.SendOutboundFile("a.txt", "hello", {});
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_GE(b->Channel()->SentCount(), 2u);  // the file's header and its chunk
  ASSERT_TRUE(ui_.SendInput(R"({"t":"md"})"));
  EXPECT_EQ(b->Channel()->Sent().back(), Input(R"({"t":"md"})"));
  s.DisconnectOutbound();
  Settle();
  EXPECT_EQ(b->Closes(), 1);
  EXPECT_EQ(EventCount("status Отключаемся от 222 222 222…"), 2u);
  EXPECT_EQ(EventCount("status сессия уже закрыта"), 0u);
}

TEST_F(SessionTest, ABlipDoesNotEndAConnectionButAnOutageOrAGoneChannelDoes) {
  timings_.disconnect_grace = 1s;
  SaveSettings(kCode);
  auto& s = Online();

  // The viewer's connection: back within the grace period, it simply goes on.
  s.connectOutbound("222222222", nullptr, "", false);
  auto out = Made(0);
  ASSERT_NE(out, nullptr);
  out->Report(PeerConnectionState::Connected);
  out->Channel()->SetState(p2p::ReadyState::Open);
  const std::string shown = "Подключено к 222 222 222 — щёлкните по экрану для управления";
  ASSERT_TRUE(WaitForStatus(shown));
  out->Report(PeerConnectionState::Disconnected);
  Settle();
  out->Report(PeerConnectionState::Connected);
  Settle();
  EXPECT_EQ(s.peerFor("222222222"), out);
  EXPECT_EQ(EventCount("status " + shown), 2u);  // the status as it was
  EXPECT_EQ(EventCount("clear"), 0u);
  EXPECT_EQ(log_.Count("связь с 222222222 прервалась — ждём восстановления 1s"), 1u);
  EXPECT_EQ(log_.Count("связь с 222222222 восстановилась"), 1u);

  // A host's connection: the same, and a channel the viewer closed is no blip.
  s.handleSignalMessage(Msg("offer", "444444444", {{"sdp", "v=0"}, {"accessCode", kCode}}));
  auto in = Made(1);
  ASSERT_NE(in, nullptr);
  auto control = std::make_shared<testsupport::FakeDataChannel>();
  in->RemoteChannel(control);
  in->Report(PeerConnectionState::Connected);
  const std::string hosting =
      "входящее: подключено с 444 444 444 — передача экрана: стандарт (полные JPEG-кадры)";
  ASSERT_TRUE(WaitForStatus(hosting));
  in->Report(PeerConnectionState::Disconnected);
  in->Report(PeerConnectionState::Connected);
  Settle();
  EXPECT_EQ(EventCount("status " + hosting), 2u);
  control->SetState(p2p::ReadyState::Closed);
  in->Report(PeerConnectionState::Disconnected);
  Settle();
  EXPECT_EQ(s.peerFor("444444444"), nullptr);  // at once, without the grace period
  EXPECT_EQ(in->Closes(), 1);

  // Not back within the grace period, or failed: ended as before, with the same statuses.
  out->Report(PeerConnectionState::Disconnected);
  Settle();
  EXPECT_EQ(s.peerFor("222222222"), out);
  ASSERT_TRUE(ui_.WaitForEvent("clear", 5s));
  Settle();
  EXPECT_EQ(s.peerFor("222222222"), nullptr);
  EXPECT_EQ(out->Closes(), 1);
  EXPECT_EQ(log_.Count("связь с 222222222 не восстановилась за 1s"), 1u);
  EXPECT_EQ(Statuses().back(), kReady);

  s.connectOutbound("222222222", nullptr, "", false);
  auto again = Made(2);
  ASSERT_NE(again, nullptr);
  again->Report(PeerConnectionState::Connected);
  again->Report(PeerConnectionState::Disconnected);
  again->Report(PeerConnectionState::Failed);
  Settle();
  EXPECT_EQ(s.peerFor("222222222"), nullptr);
  EXPECT_EQ(again->Closes(), 1);
}

TEST_F(SessionTest, AHostWhoseSettingsCannotBeReadAsksAndServesViewOnly) {
  SaveSettings(kCode);
  auto& s = Online();
  // A directory where the settings file should be cannot be read.
  ASSERT_TRUE(std::filesystem::remove(config::SettingsPath()));
  ASSERT_TRUE(std::filesystem::create_directory(config::SettingsPath()));
  s.handleSignalMessage(Msg("offer", "444444444", {{"sdp", "v=0"}, {"accessCode", kCode}}));
  ASSERT_TRUE(ui_.WaitFor(
      [](const std::vector<std::string>& events) {
        return std::any_of(events.begin(), events.end(),
                           [](const std::string& e) { return e.starts_with("dialog "); });
      },
      5s));
  EXPECT_EQ(log_.Count("входящее от 444444444: настройки не прочитаны ("), 1u);
  EXPECT_EQ(log_.Count("— только просмотр, с запросом разрешения"), 1u);
  EXPECT_EQ(log_.Count("код доступа совпал"), 0u);
  EXPECT_EQ(log_.Count("пустой код доступа"), 0u);
  ASSERT_TRUE(ui_.AnswerDialog(0, true));
  auto in = Made(0);
  ASSERT_NE(in, nullptr);
  EXPECT_THAT(in->Calls(), ::testing::Contains("offer v=0"));
}

TEST_F(SessionTest, RemoteTextReachesTheLogOnlyEscapedAndRateLimited) {
  const std::string forged = "1\n2026/12/15 12:00:00.000000 forged";
  const std::string quoted = R"("1\n2026/12/15 12:00:00.000000 forged")";
  auto& s = Online();

  s.handleSignalMessage(Msg("answer", forged, {{"sdp", "v=0"}}));
  EXPECT_EQ(log_.Count("answer от неизвестного пира " + quoted + ", игнор"), 1u);

  // An offer from such a "number": the question shows it as text, the log escaped.
  SaveSettings("");
  s.handleSignalMessage(Msg("offer", forged, {{"sdp", "v=0"}, {"accessCode", kCode}}));
  ASSERT_TRUE(ui_.WaitFor(
      [](const std::vector<std::string>& events) {
        return std::any_of(events.begin(), events.end(),
                           [](const std::string& e) { return e.starts_with("dialog "); });
      },
      5s));
  EXPECT_EQ(EventCount("dialog Входящее подключение|К вам подключается компьютер с ID " + quoted +
                       ".\n\nРазрешить доступ к вашему экрану?|Разрешить|Отказать"),
            1u);
  EXPECT_EQ(log_.Count("входящее от " + quoted + ": клиент передал код"), 1u);

  // Errors of the stack that quote the remote SDP.
  fail_offers_ = "failed to parse SDP: bad\n2026/12/15 12:00:00.000000 forged";
  ASSERT_TRUE(ui_.AnswerDialog(0, true));
  ASSERT_TRUE(WaitForStatus("ошибка ответа WebRTC (входящее)"));
  EXPECT_EQ(log_.Count(R"(HandleOfferAndCreateAnswer: "failed to parse SDP: bad\n2026/12/15)"), 1u);
  auto peer = AddPeer("222222222");
  peer->FailAnswers("bad\n2026/12/15 12:00:00.000000 forged");
  s.handleSignalMessage(Msg("answer", "222222222", {{"sdp", "v=0"}}));
  EXPECT_EQ(log_.Count(R"(ApplyAnswer: "bad\n2026/12/15 12:00:00.000000 forged")"), 1u);
  ASSERT_TRUE(WaitForStatus(R"(ошибка WebRTC (answer): "bad\n2026/12/15 12:00:00.000000 forged")"));
  peer->Refuse("bad\ncandidate");
  s.handleSignalMessage(Msg("ice", "222222222", {{"candidate", "bad\ncandidate"}}));
  EXPECT_EQ(log_.Count(R"(AddRemoteICE (буфер): "refused bad\ncandidate")"), 1u);

  for (const auto& line : log_.Lines()) {
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  }

  // One peer's lines: twenty a minute, then one note of the rest.
  for (int i = 0; i < 50; ++i) s.handleSignalMessage(Msg("answer", "555555555", {{"sdp", "v=0"}}));
  EXPECT_EQ(log_.Count("answer от неизвестного пира 555555555, игнор"), 20u);
  EXPECT_EQ(log_.Count(R"("555555555": …подавлено: больше 20 строк за 1m0s)"), 1u);
}

}  // namespace
}  // namespace session
