// Admission of incoming offers against a scripted signaling server, with stand-in peers and window
// and a clock the test moves: the limits on waiting permission requests, the time limit of a
// dialog, the penalty for wrong access codes, and the candidates that wait for an offer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "session/session_test_support.h"

namespace session {
namespace {

using ::testing::ElementsAre;

constexpr char kCode[] = "Ключ42";

class AdmissionTest : public SessionTest {
 protected:
  // The session connected to the scripted server, this computer's access code `hostCode`.
  void Connect(const std::string& hostCode = "") {
    SaveSettings(hostCode);
    Online();
  }

  // An offer as the signaling loop hands it over; returns once admission has dealt with it and
  // the window has shown what it asked for.
  void Offer(const std::string& from, const std::string& code = "") {
    std::map<std::string, std::string> payload{{"sdp", "v=0 from " + from}};
    if (!code.empty()) payload["accessCode"] = code;
    Session().handleSignalMessage(Msg("offer", from, payload));
    Settle();
  }
  void Settle() {
    Session().events().Drain();
    ui_.RunOnUi([] {});
  }
  size_t Waiting() {
    Settle();
    return Session().admissionForTests().waitingRequests();
  }
  void Answer(size_t dialog, bool allow) {
    ASSERT_TRUE(ui_.AnswerDialog(dialog, allow));
    Settle();
  }
  size_t PeersMade() { return Made().size(); }
};

TEST_F(AdmissionTest, AtMostThreeRequestsWaitOnePerNumberAndFurtherOffersAreRefusedAtOnce) {
  Connect(kCode);
  for (const char* n : {"200000001", "200000002", "200000003", "200000004"}) Offer(n);
  Offer("200000001");
  EXPECT_EQ(ui_.DialogCount(), 3u);
  EXPECT_EQ(Waiting(), 3u);
  EXPECT_EQ(log_.Count("входящее от 200000004 отклонено: ответа уже ждут 3 запроса"), 1u);
  EXPECT_EQ(
      log_.Count("входящее от 200000001 отклонено: прежний запрос с этого ID ещё ждёт ответа"), 1u);

  // A flood from one number is logged once a minute, with one line saying lines were held back.
  for (int i = 0; i < 20; ++i) Offer("200000004");
  EXPECT_EQ(log_.Count("входящее от 200000004 отклонено"), 1u);
  EXPECT_EQ(log_.Count("\"200000004\": …подавлено"), 1u);
  Advance(61s);
  Offer("200000004");
  EXPECT_EQ(log_.Count("входящее от 200000004 отклонено"), 2u);
  EXPECT_EQ(log_.Count("\"200000004\": подавлено строк: 20"), 1u);
  EXPECT_EQ(ui_.DialogCount(), 3u);
  EXPECT_EQ(PeersMade(), 0u);

  // The right code needs no dialog, so it is let in while three requests wait.
  Offer("200000006", kCode);
  EXPECT_EQ(PeersMade(), 1u);
  EXPECT_NE(Session().peerFor("200000006"), nullptr);

  // An answer frees its place: "Разрешить" admits that offer, and the next one gets a dialog.
  Answer(0, true);
  EXPECT_EQ(PeersMade(), 2u);
  EXPECT_NE(Session().peerFor("200000001"), nullptr);
  Offer("200000004");
  EXPECT_EQ(ui_.DialogCount(), 4u);
  Answer(1, false);
  EXPECT_EQ(log_.Count("входящее подключение отклонено"), 1u);
  EXPECT_EQ(Waiting(), 2u);
}

TEST_F(AdmissionTest, AnUnansweredRequestIsRefusedAfterItsTimeAndItsDialogTakenOffTheScreen) {
  timings_.permission_timeout = 300ms;
  Connect(kCode);
  Offer("200000001");
  ASSERT_TRUE(ui_.WaitForEvent("dialog closed 0", 5s));
  EXPECT_EQ(Waiting(), 0u);
  EXPECT_EQ(log_.Count("входящее подключение от 200000001 отклонено: нет ответа за 300ms"), 1u);
  EXPECT_FALSE(ui_.AnswerDialog(0, true));  // answered already, as dismissed
  Settle();
  EXPECT_EQ(PeersMade(), 0u);
  EXPECT_EQ(log_.Count("входящее подключение отклонено"), 0u);  // the person refused nothing

  // The number may ask again; an offer of it with the right code replaces the waiting request.
  timings_.permission_timeout = 60s;
  Offer("200000001");
  EXPECT_EQ(ui_.OpenDialogs(), 1u);
  Offer("200000001", kCode);
  ASSERT_TRUE(ui_.WaitForEvent("dialog closed 1", 5s));
  EXPECT_EQ(Waiting(), 0u);
  EXPECT_EQ(PeersMade(), 1u);
  EXPECT_EQ(log_.Count("входящее подключение от 200000001: ждавший ответа запрос заменён новым"),
            1u);
}

TEST_F(AdmissionTest, WrongCodesPauseTheNumberAndTheTenthClosesItsCodesForAnHour) {
  Connect(kCode);
  const std::string x = "222222222";
  // Each wrong code still asks the person (refused here), and pauses the number: 1 s, 2 s, 4 s …
  std::chrono::seconds pause = 1s;
  for (size_t n = 1; n <= 10; ++n) {
    Offer(x, "Ключ41");
    ASSERT_EQ(ui_.DialogCount(), n);
    EXPECT_EQ(
        log_.Count("входящее от 222222222: неверный пароль (" + std::to_string(n) + " за час)"),
        1u);
    Answer(n - 1, false);
    if (n == 1) {
      Offer(x);
      EXPECT_EQ(log_.Count("входящее от 222222222 отклонено: неверный пароль, повтор не раньше "
                           "чем через 1s"),
                1u);
    }
    if (n < 10) {
      Advance(pause - 1ms);
      Offer(x, kCode);  // even the right code waits for the pause
      Offer(x);
      EXPECT_EQ(ui_.DialogCount(), n);
      Advance(1ms);
      pause *= 2;
    }
  }
  EXPECT_EQ(PeersMade(), 0u);
  const std::string closed =
      "Слишком много неверных паролей с ID 222 222 222 — вход по паролю с этого ID закрыт на час";
  EXPECT_TRUE(WaitForStatus(closed));

  // Five minutes on, the number may ask the person again, but its codes are refused unread.
  Advance(5min);
  Offer(x, kCode);
  EXPECT_EQ(PeersMade(), 0u);
  EXPECT_EQ(log_.Count("пароли с этого ID не принимаются ещё 55m0s"), 1u);
  Offer(x);
  EXPECT_EQ(ui_.DialogCount(), 11u);
  Answer(10, false);
  // Other numbers are not touched.
  Offer("333333333", kCode);
  EXPECT_EQ(PeersMade(), 1u);

  // An hour after the tenth the right code is taken again, and clears the count.
  Advance(55min);
  Offer(x, kCode);
  EXPECT_EQ(PeersMade(), 2u);
  Offer(x, "Ключ41");
  EXPECT_EQ(log_.Count("входящее от 222222222: неверный пароль (1 за час)"), 2u);
  auto statuses = Statuses();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), closed), 1);
}

TEST_F(AdmissionTest, CandidatesWaitOnlyForANumberInFlightAndAreBounded) {
  Connect();
  auto& s = Session();
  const std::string x = "200000001";
  // Before its offer a number's candidates wait in the small common pool, and the offer takes
  // them over.
  s.handleSignalMessage(Msg("ice", x, {{"candidate", "early"}}));
  EXPECT_THAT(s.pendingICEFor(x), ::testing::IsEmpty());
  EXPECT_EQ(s.earlyICEBytes(), 5u);
  Offer(x);
  EXPECT_THAT(s.pendingICEFor(x), ElementsAre("early"));
  EXPECT_EQ(s.earlyICEBytes(), 0u);

  // At most 64 wait for one number; a candidate message above 64 KiB is dropped unread.
  for (int i = 0; i < 70; ++i) {
    s.handleSignalMessage(Msg("ice", x, {{"candidate", "c" + std::to_string(i)}}));
  }
  s.handleSignalMessage(Msg("ice", x, {{"candidate", std::string(64 * 1024 + 1, 'x')}}));
  auto waiting = s.pendingICEFor(x);
  ASSERT_EQ(waiting.size(), 64u);
  EXPECT_EQ(waiting.back(), "c62");
  EXPECT_EQ(log_.Count("ICE от 200000001: уже ждут 64 кандидатов, новый отброшен"), 1u);
  EXPECT_EQ(log_.Count("\"ice 200000001\": …подавлено"), 1u);

  // The refused offer takes its candidates with it.
  Answer(0, false);
  EXPECT_THAT(s.pendingICEFor(x), ::testing::IsEmpty());
  s.handleSignalMessage(Msg("ice", "200000002", {{"candidate", std::string(64 * 1024 + 1, 'y')}}));
  EXPECT_EQ(log_.Count("ICE от 200000002: кандидат в 65537 байт (больше 64 КиБ) отброшен"), 1u);
  EXPECT_EQ(s.earlyICEBytes(), 0u);

  // The common pool keeps the newest 64 KiB: a hundred numbers' 1 KiB candidates leave 64.
  for (int i = 0; i < 100; ++i) {
    s.handleSignalMessage(
        Msg("ice", std::to_string(300000000 + i), {{"candidate", std::string(1024, 'z')}}));
  }
  EXPECT_EQ(s.earlyICEBytes(), 64u * 1024);
  Offer("300000000");
  EXPECT_THAT(s.pendingICEFor("300000000"), ::testing::IsEmpty());
  Offer("300000099");
  EXPECT_EQ(s.pendingICEFor("300000099").size(), 1u);

  // Candidates that the stack refuses for a connection wait as long as its entry.
  auto peer = AddPeer("400000000");
  peer->Refuse("r1");
  s.handleSignalMessage(Msg("ice", "400000000", {{"candidate", "r1"}}));
  EXPECT_THAT(s.pendingICEFor("400000000"), ElementsAre("r1"));
  s.shutdownPeer("400000000", peer);
  EXPECT_THAT(s.pendingICEFor("400000000"), ::testing::IsEmpty());
}

}  // namespace
}  // namespace session
