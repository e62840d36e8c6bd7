// What the session asks of one peer connection, and the factory that makes them.
//
// The session keeps its peers behind this interface so that its tables and routing (candidate
// buffering, answers, replacement and removal of entries) are exercised in unit tests with
// stand-in peers; the program uses webrtcPeers(), which wraps p2p::Peer one to one.
//
// Threads: as p2p::Peer. The methods may be called from any thread except the WebRTC stack's own
// (never from inside a PeerCallbacks callback or a channel handler); Close may be called from
// anywhere and more than once. Destroying a peer closes it.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "config/config.h"
#include "p2p/data_channel.h"
#include "p2p/peer_states.h"
#include "p2p/screen_sender.h"
#include "signaling/candidate_sender.h"

namespace ui {

class sessionPeer {
 public:
  virtual ~sessionPeer() = default;

  // The host side: applies the viewer's offer, starts the screen sender of `settings` under `ctx`
  // and returns the answer's SDP.
  virtual base::Result<std::string> HandleOfferAndCreateAnswer(
      std::stop_token ctx, const std::string& remotePeerID, const std::string& offerSDP,
      p2p::ScreenSenderConfig settings) = 0;
  // The viewer side: creates the "control" channel and the offer; returns the offer's SDP.
  virtual base::Result<std::string> CreateOfferAndSetLocal(std::stop_token ctx,
                                                           const std::string& ownPeerID,
                                                           const std::string& targetPeerID) = 0;
  virtual base::Status ApplyAnswer(const std::string& answerSDP) = 0;
  virtual base::Status AddRemoteICE(const std::string& candidate) = 0;
  virtual base::Status Close() = 0;
  // The viewer side's "control" channel; empty on the host side.
  virtual std::shared_ptr<p2p::DataChannel> DataChannel() const = 0;
  // Whether the peer connection is still held (until Close).
  virtual bool HasPC() const = 0;
};

// Makes the peer of one connection. Its local candidates go out through `candidates`, which the
// peer keeps alive until it is destroyed. The stack's create error is returned unchanged.
using peerFactory = std::function<base::Result<std::shared_ptr<sessionPeer>>(
    const config::AppConfig& cfg, p2p::PeerCallbacks callbacks,
    std::shared_ptr<signaling::CandidateSender> candidates)>;

// Real WebRTC peers (p2p::NewPeer) with the program's screen senders.
peerFactory webrtcPeers();

}  // namespace ui
