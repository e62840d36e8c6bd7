/*
 * Tests the state-reporting rules with recording callbacks and a captured log. It checks how many
 * connect and disconnect calls a sequence of states produces, that ICE changes reach only the ICE
 * callback, that empty callbacks are skipped while logging still happens, and what answerApplies
 * returns for each signaling state.
 */
#include "p2p/peer_states.h"

#include <gtest/gtest.h>

#include "base/log.h"

namespace p2p {
namespace {

// Counts or records every call made through the callbacks it builds; the lambdas capture this, so
// a Calls must outlive the PeerCallbacks it returns.
struct Calls {
  int connected = 0, disconnected = 0;
  std::vector<PeerConnectionState> states;
  std::vector<ICEConnectionState> ice;
  PeerCallbacks Callbacks() {
    PeerCallbacks cb;
    cb.OnConnected = [this] { ++connected; };
    cb.OnDisconnected = [this] { ++disconnected; };
    cb.OnPCState = [this](PeerConnectionState s) { states.push_back(s); };
    cb.OnICE = [this](ICEConnectionState s) { ice.push_back(s); };
    return cb;
  }
};

TEST(PeerStates, EveryEndStateReportsADisconnectAndRecoveryReconnects) {
  base::LogCapture log;
  Calls calls;
  auto cb = calls.Callbacks();
  using S = PeerConnectionState;
  // Connected appears twice, giving 2 connect calls; disconnected twice plus failed and closed
  // give 4 disconnect calls.
  for (S s : {S::New, S::Connecting, S::Connected, S::Disconnected, S::Connected, S::Disconnected,
              S::Failed, S::Closed}) {
    reportPeerConnectionState(cb, s);
  }
  EXPECT_EQ(calls.connected, 2);
  EXPECT_EQ(calls.disconnected, 4);
  EXPECT_EQ(calls.states.size(), 8u);
  EXPECT_EQ(log.Lines().front(), "Connection state: new");
  EXPECT_EQ(log.Lines().back(), "Connection state: closed");
  // Each of the two visits to disconnected adds its own log line among the eight.
  EXPECT_EQ(log.Count("Connection state: disconnected"), 2u);
}

TEST(PeerStates, ICEChangesAreLoggedAndPassedOn) {
  base::LogCapture log;
  Calls calls;
  auto cb = calls.Callbacks();
  reportICEConnectionState(cb, ICEConnectionState::Checking);
  reportICEConnectionState(cb, ICEConnectionState::Completed);
  EXPECT_EQ(calls.ice, (std::vector{ICEConnectionState::Checking, ICEConnectionState::Completed}));
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"ICE connection state: checking",
                                                   "ICE connection state: completed"}));
  // ICE states, even Completed, never trigger the connect or disconnect callbacks.
  EXPECT_EQ(calls.connected + calls.disconnected, 0);
}

TEST(PeerStates, AbsentCallbacksAreSkipped) {
  base::LogCapture log;
  PeerCallbacks none;
  reportPeerConnectionState(none, PeerConnectionState::Connected);
  reportPeerConnectionState(none, PeerConnectionState::Closed);
  reportICEConnectionState(none, ICEConnectionState::Failed);
  // Each report still writes one log line even when no callback is set.
  EXPECT_EQ(log.Lines().size(), 3u);
}

TEST(PeerStates, WhenAnAnswerApplies) {
  base::LogCapture log;
  EXPECT_EQ(answerApplies(SignalingState::HaveLocalOffer), true);
  EXPECT_EQ(answerApplies(SignalingState::Stable), false);
  EXPECT_EQ(answerApplies(SignalingState::Closed), false);
  // Only the two ignored answers log; have-local-offer returns true without adding a line.
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{
                "ApplyAnswer: ignoring duplicate/late answer (signaling state: stable)",
                "ApplyAnswer: ignoring duplicate/late answer (signaling state: closed)"}));
  for (auto [state, name] : {std::pair{SignalingState::HaveRemoteOffer, "have-remote-offer"},
                             std::pair{SignalingState::HaveLocalPranswer, "have-local-pranswer"},
                             std::pair{SignalingState::HaveRemotePranswer, "have-remote-pranswer"},
                             std::pair{SignalingState::Unknown, "unknown"}}) {
    auto r = answerApplies(state);
    ASSERT_FALSE(r);
    // Unknown has no name of its own, so its error message says unknown.
    EXPECT_EQ(r.error().message(), std::string("cannot apply answer in signaling state ") + name +
                                       " (expected have-local-offer)");
  }
}

}  // namespace
}  // namespace p2p
