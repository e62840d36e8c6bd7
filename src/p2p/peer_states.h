// The states a peer connection reports, the callbacks it reports them through, and the rules that
// turn state changes into log lines and callbacks. Kept apart from the WebRTC glue so the rules
// are tested without a connection.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "p2p/data_channel.h"

namespace p2p {

enum class ICEConnectionState { New, Checking, Connected, Completed, Disconnected, Failed, Closed };
enum class PeerConnectionState { New, Connecting, Connected, Disconnected, Failed, Closed };
enum class SignalingState {
  Stable,
  HaveLocalOffer,
  HaveLocalPranswer,
  HaveRemoteOffer,
  HaveRemotePranswer,
  Closed,
  Unknown,
};

// The standard names: "checking", "have-local-offer", ...
std::string_view StateName(ICEConnectionState s);
std::string_view StateName(PeerConnectionState s);
std::string_view StateName(SignalingState s);

// A remote media track. The program adds no media, so in practice none arrives.
struct RemoteTrack {
  std::string id;
  std::string kind;
};

// Every member may be empty; an empty one is not called. They run on the WebRTC stack's thread,
// concurrently with the peer's owner, and must not block (post to a queue).
struct PeerCallbacks {
  std::function<void(const RemoteTrack&)> OnRemoteTrack;
  std::function<void()> OnConnected;     // the connection state became connected
  std::function<void()> OnDisconnected;  // ... disconnected, failed or closed
  std::function<void(ICEConnectionState)> OnICE;
  std::function<void(PeerConnectionState)> OnPCState;
  // A local candidate as its candidate payload (ice_candidate.h), as soon as it is found (trickle
  // ICE); the end of gathering is not reported. The owner sends it to the remote peer.
  std::function<void(const std::string& payload)> OnLocalCandidate;
  // A data channel the remote side opened (on the answering side, the viewer's "control"). Without
  // this member such channels are neither used nor closed.
  std::function<void(std::shared_ptr<DataChannel>)> OnDataChannel;
};

// Logs "ICE connection state: <name>" and calls OnICE.
void reportICEConnectionState(const PeerCallbacks& cb, ICEConnectionState s);
// Logs "Connection state: <name>", calls OnPCState, then OnConnected for connected or
// OnDisconnected for disconnected, failed and closed.
void reportPeerConnectionState(const PeerCallbacks& cb, PeerConnectionState s);

// What ApplyAnswer does in signaling state `s`: true to apply the answer; false when it is a
// duplicate or late answer (stable or closed; the fact is logged); otherwise the error "cannot
// apply answer in signaling state <name> (expected have-local-offer)".
base::Result<bool> answerApplies(SignalingState s);

}  // namespace p2p
