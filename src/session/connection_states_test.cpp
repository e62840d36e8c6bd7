// A connection's state reports as the session sees them: up, a blip waited out, and the ways a
// connection ends, each told once.
#include "session/connection_states.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/log.h"
#include "base/runtime.h"
#include "fake_data_channel.h"

namespace session {
namespace {

using namespace std::chrono_literals;
using p2p::PeerConnectionState;
using State = PeerConnectionState;

// One step of a case: a state report, a pause (in grace periods' tenths), or the far side
// closing the control channel.
struct Pause {
  // Wait length in tenths of kGrace: Pause{5} sleeps 150 ms, half the 300 ms grace period.
  int tenths;
};
// Sets the fake control channel to Closed, so the next Disconnected, or a Connected after a blip,
// finds the far side gone.
struct ChannelCloses {};
using Step = std::variant<State, Pause, ChannelCloses>;

class ConnectionStatesTest : public ::testing::Test {
 protected:
  // The pauses and the closing wait in Run are all derived from this value.
  static constexpr auto kGrace = 300ms;

  std::vector<std::string> Run(const std::vector<Step>& steps) {
    // Each run gets its own strand, fake channel and connectionStates, so the cases share no
    // state.
    base::Strand events(runtime_.session());
    auto channel = std::make_shared<testsupport::FakeDataChannel>();
    std::mutex mu;
    std::vector<std::string> told;
    // The handlers run on the strand while this thread posts and sleeps, so the list is guarded by
    // a mutex.
    auto tell = [&](std::string what) {
      std::lock_guard lock(mu);
      told.push_back(std::move(what));
    };
    auto states = connectionStates::Make(events, runtime_.timers(), kGrace, "222222222",
                                         {.connected = [&] { tell("connected"); },
                                          .resumed = [&] { tell("resumed"); },
                                          .ended = [&] { tell("ended"); }},
                                         [channel] { return channelGone(*channel); });
    for (const Step& step : steps) {
      if (auto* s = std::get_if<State>(&step)) {
        // Reports are posted rather than called, because Report must run on the strand.
        events.Post([states, s = *s] { states->Report(s); });
      } else if (auto* p = std::get_if<Pause>(&step)) {
        std::this_thread::sleep_for(kGrace * p->tenths / 10);
      } else {
        // Set directly on this thread; the check passed to Make reads it the next time Report
        // looks.
        channel->SetState(p2p::ReadyState::Closed);
      }
    }
    // A grace period still running would end now: let it, and see what it did.
    std::this_thread::sleep_for(kGrace + 200ms);
    // Runs whatever is still queued before the strand closes and the list is read.
    events.Drain();
    events.Close();
    std::lock_guard lock(mu);
    return told;
  }

  // Captures the log lines for the log test.
  base::LogCapture log_;
  base::Runtime runtime_;
};

// In the two-blips case the pauses are 5 and then 7 tenths, each shorter than a grace period. Only
// a timer left over from the first blip could therefore end the second one.
TEST_F(ConnectionStatesTest, BlipsAreWaitedOutAndEveryEndIsToldOnce) {
  // Each case's steps run against a fresh object and must yield exactly the handler calls in want,
  // in order.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> want;
  } cases[] = {
      {"up and staying up", {State::Connecting, State::Connected}, {"connected"}},
      {"back within the grace period",
       {State::Connected, State::Disconnected, Pause{5}, State::Connected},
       {"connected", "resumed"}},
      {"two blips: the first one's timer does not end the second",
       {State::Connected, State::Disconnected, Pause{5}, State::Connected, State::Disconnected,
        Pause{7}, State::Connected},
       {"connected", "resumed", "resumed"}},
      {"not back in time", {State::Connected, State::Disconnected}, {"connected", "ended"}},
      {"failed during the grace period",
       {State::Connected, State::Disconnected, State::Failed, State::Closed},
       {"connected", "ended"}},
      {"closed, reported again",
       {State::Connected, State::Closed, State::Closed, State::Disconnected, State::Connected},
       {"connected", "ended"}},
      {"the far side closed its channel",
       {State::Connected, ChannelCloses{}, State::Disconnected},
       {"connected", "ended"}},
      {"back, but the channel went meanwhile",
       {State::Connected, State::Disconnected, ChannelCloses{}, State::Connected},
       {"connected", "ended"}},
      {"never up", {State::Connecting, State::Failed}, {"ended"}},
  };
  for (const auto& c : cases) {
    // All cases share one loop, so a failure prints the case's name.
    EXPECT_THAT(Run(c.steps), ::testing::ElementsAreArray(c.want)) << c.name;
  }
}

TEST_F(ConnectionStatesTest, TheLogSaysWhatIsWaitedForAndHowItEnded) {
  // Pause{3} is 90 ms, so the first blip resumes; the second is never answered, and Run's closing
  // wait lets its grace period run out.
  Run({State::Connected, State::Disconnected, Pause{3}, State::Connected, State::Disconnected});
  // Both interruptions log the waiting line, with the grace period printed as 300ms.
  EXPECT_EQ(log_.Count("связь с 222222222 прервалась — ждём восстановления 300ms"), 2u);
  EXPECT_EQ(log_.Count("связь с 222222222 восстановилась"), 1u);
  EXPECT_EQ(log_.Count("связь с 222222222 не восстановилась за 300ms"), 1u);
}

}  // namespace
}  // namespace session
