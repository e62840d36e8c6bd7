// The penalty for wrong access codes, on a clock the test moves.
#include "session/offer_gate.h"

#include <gtest/gtest.h>

#include <string>

namespace session {
namespace {

using namespace std::chrono_literals;
using verdict = offerGate::verdict;

const offerGate::Clock::time_point t0 = offerGate::Clock::time_point() + 1000h;

TEST(OfferGate, EachWrongCodeDoublesThePauseUpToFiveMinutesAndTheTenthClosesCodes) {
  offerGate g;
  const std::string n = "222222222";
  EXPECT_EQ(g.Check(n, true, t0).v, verdict::pass);
  struct row {
    size_t wrong;
    std::chrono::seconds pause;
    bool closes;
  };
  const row rows[] = {{1, 1s, false},   {2, 2s, false},  {3, 4s, false},  {4, 8s, false},
                      {5, 16s, false},  {6, 32s, false}, {7, 64s, false}, {8, 128s, false},
                      {9, 256s, false}, {10, 300s, true}};
  auto t = t0;
  for (const row& r : rows) {
    bool closed = true;
    EXPECT_EQ(g.WrongCode(n, t, closed), r.wrong);
    EXPECT_EQ(closed, r.closes) << r.wrong;
    // Refused, with or without a code, until the pause is over; then looked at again.
    auto just_before = g.Check(n, false, t + r.pause - 1ms);
    EXPECT_EQ(just_before.v, verdict::pause) << r.wrong;
    EXPECT_EQ(just_before.left, 1ms) << r.wrong;
    EXPECT_EQ(g.Check(n, false, t + r.pause).v, verdict::pass) << r.wrong;
    if (!r.closes) {
      EXPECT_EQ(g.Check(n, true, t + r.pause).v, verdict::pass) << r.wrong;
    }
    t += r.pause;
  }
  // Ten wrong codes within the hour: offers with a code are refused for an hour from the tenth;
  // after its pause, offers without one ask the person again.
  const auto tenth = t - 300s;
  auto closed = g.Check(n, true, t);
  EXPECT_EQ(closed.v, verdict::codesClosed);
  EXPECT_EQ(closed.left, 1h - 300s);
  EXPECT_EQ(g.Check(n, false, t).v, verdict::pass);
  EXPECT_EQ(g.Check(n, true, tenth + 1h - 1ms).v, verdict::codesClosed);
  EXPECT_EQ(g.Check(n, true, tenth + 1h).v, verdict::pass);
  // Other numbers were never touched.
  EXPECT_EQ(g.Check("333333333", true, t).v, verdict::pass);
}

TEST(OfferGate, ARightCodeClearsTheCountAndWrongCodesCountForAnHour) {
  offerGate g;
  const std::string n = "222222222";
  bool closed = false;
  for (int i = 0; i < 5; ++i) g.WrongCode(n, t0 + i * 10min, closed);
  g.RightCode(n);
  EXPECT_EQ(g.Check(n, true, t0 + 40min).v, verdict::pass);
  EXPECT_EQ(g.WrongCode(n, t0 + 40min, closed), 1u);  // counted from one again: a 1 s pause
  EXPECT_EQ(g.Check(n, true, t0 + 40min + 1s).v, verdict::pass);

  // Wrong codes an hour old no longer count, so nine spread over two hours close nothing.
  offerGate spread;
  size_t most = 0;
  for (int i = 0; i < 9; ++i) most = std::max(most, spread.WrongCode(n, t0 + i * 15min, closed));
  EXPECT_EQ(most, 4u);
  EXPECT_FALSE(closed);
  EXPECT_EQ(spread.Check(n, true, t0 + 8 * 15min + 10min).v, verdict::pass);
}

TEST(OfferGate, RemembersAtMostItsNumberOfNumbersForgettingRunOutRecordsFirst) {
  offerGate g;
  bool closed = false;
  for (size_t i = 0; i < offerGate::kMaxNumbers; ++i) {
    g.WrongCode("n" + std::to_string(i), t0 + std::chrono::milliseconds(i), closed);
  }
  EXPECT_EQ(g.Numbers(), offerGate::kMaxNumbers);
  // All still counted: the one with the oldest wrong code goes.
  g.WrongCode("new", t0 + 1min, closed);
  EXPECT_EQ(g.Numbers(), offerGate::kMaxNumbers);
  EXPECT_EQ(g.WrongCode("n0", t0 + 1min, closed), 1u);  // forgotten: counted afresh
  EXPECT_EQ(g.WrongCode("n2", t0 + 1min, closed), 2u);  // remembered
  // Two hours on, every record has run out and all go at once.
  g.WrongCode("later", t0 + 2h, closed);
  EXPECT_EQ(g.Numbers(), 1u);
}

}  // namespace
}  // namespace session
