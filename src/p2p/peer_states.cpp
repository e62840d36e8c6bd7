/*
 * Turns the peer's state enums into their standard names, and turns each state change into a log
 * line followed by the matching callbacks, skipping any that are empty. The report functions keep
 * no state, so a repeated or alternating state is reported again each time. answerApplies uses the
 * signaling state to decide whether an incoming answer is applied, ignored as a duplicate, or
 * refused with an error.
 */
#include "p2p/peer_states.h"

#include "base/log.h"

namespace p2p {

std::string_view StateName(ICEConnectionState s) {
  switch (s) {
    case ICEConnectionState::New:
      return "new";
    case ICEConnectionState::Checking:
      return "checking";
    case ICEConnectionState::Connected:
      return "connected";
    case ICEConnectionState::Completed:
      return "completed";
    case ICEConnectionState::Disconnected:
      return "disconnected";
    case ICEConnectionState::Failed:
      return "failed";
    case ICEConnectionState::Closed:
      return "closed";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "unknown";
}

std::string_view StateName(PeerConnectionState s) {
  switch (s) {
    case PeerConnectionState::New:
      return "new";
    case PeerConnectionState::Connecting:
      return "connecting";
    case PeerConnectionState::Connected:
      return "connected";
    case PeerConnectionState::Disconnected:
      return "disconnected";
    case PeerConnectionState::Failed:
      return "failed";
    case PeerConnectionState::Closed:
      return "closed";
  }
  return "unknown";
}

std::string_view StateName(SignalingState s) {
  switch (s) {
    case SignalingState::Stable:
      return "stable";
    case SignalingState::HaveLocalOffer:
      return "have-local-offer";
    case SignalingState::HaveLocalPranswer:
      return "have-local-pranswer";
    case SignalingState::HaveRemoteOffer:
      return "have-remote-offer";
    case SignalingState::HaveRemotePranswer:
      return "have-remote-pranswer";
    case SignalingState::Closed:
      return "closed";
    case SignalingState::Unknown:
      // Unknown has no name of its own and falls through to the shared fallback below.
      break;
  }
  return "unknown";
}

void reportICEConnectionState(const PeerCallbacks& cb, ICEConnectionState s) {
  base::Log("ICE connection state:", StateName(s));
  if (cb.OnICE) cb.OnICE(s);
}

void reportPeerConnectionState(const PeerCallbacks& cb, PeerConnectionState s) {
  base::Log("Connection state:", StateName(s));
  // The generic state callback always runs before the connected or disconnected one.
  if (cb.OnPCState) cb.OnPCState(s);
  switch (s) {
    case PeerConnectionState::Connected:
      if (cb.OnConnected) cb.OnConnected();
      break;
    case PeerConnectionState::Disconnected:
    case PeerConnectionState::Failed:
    // No earlier state is remembered, so disconnected, then failed, then closed call
    // OnDisconnected three times.
    case PeerConnectionState::Closed:
      if (cb.OnDisconnected) cb.OnDisconnected();
      break;
    default:
      break;
  }
}

base::Result<bool> answerApplies(SignalingState s) {
  switch (s) {
    case SignalingState::HaveLocalOffer:
      return true;
    // In stable an offer-answer round has already ended; returning false leaves the answer
    // unapplied without raising an error.
    case SignalingState::Stable:
    case SignalingState::Closed:
      base::Logf("ApplyAnswer: ignoring duplicate/late answer (signaling state: {})", StateName(s));
      return false;
    default:
      return base::Failf("cannot apply answer in signaling state {} (expected have-local-offer)",
                         StateName(s));
  }
}

}  // namespace p2p
