// One WebRTC peer connection to one remote copy, with its "control" data channel.
//
// The session controller creates one Peer per remote peer number: as the answering side (the
// host) with HandleOfferAndCreateAnswer, or as the offering side (the viewer) with
// CreateOfferAndSetLocal and ApplyAnswer. Local candidates trickle out through the signaling
// client as they are found; remote ones come in through AddRemoteICE.
//
// Threads: the methods may be called from any thread except the stack's own (never from inside
// a PeerCallbacks callback or a data-channel handler, since they wait for the stack), and
// concurrently with each other. Close and the destructor may be called from anywhere, callbacks
// included. The CandidateSender given to HandleOfferAndCreateAnswer or CreateOfferAndSetLocal
// must stay valid until Close has returned (or the Peer is destroyed).
//
// The host's screen sender belongs to the Peer that started it: Close (or destruction) stops all
// its tasks and waits until they have ended, so nothing of a connection keeps running after it.
// Called on the stack's thread (from inside a callback), Close cannot wait there, since a frame
// being sent may itself be waiting for that thread: the sender is then stopped and waited for on
// a thread of the peers' own, shortly after Close returns.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "config/config.h"
#include "p2p/data_channel.h"
#include "p2p/peer_states.h"
#include "p2p/screen_sender.h"
#include "p2p/screen_senders.h"
#include "signaling/candidate_sender.h"

namespace p2p {

struct PeerOptions {
  // Started by HandleOfferAndCreateAnswer when it is given screen sender settings: by default the
  // real senders, which stream display 0.
  ScreenSenders screenSenders = DefaultScreenSenders();
  // Tests only: use relayed candidates alone, to prove that a connection went through the TURN
  // relay. The program never sets it.
  bool relayOnlyForTests = false;
};

class Peer {
 public:
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // The host side: applies the viewer's offer and returns the answer's SDP. Local candidates go
  // to `remotePeerID` through `client`. Channels the viewer opens arrive on a queue with room
  // for two (a third is logged "OnDataChannel: лишний канал, игнор" and dropped). With
  // `settings`, the screen sender of settings->Mode ("tiles": the tile sender, anything else:
  // the whole-frame sender) is started with `ctx`, the queue and a copy of the settings; if that
  // fails, its error is returned and no answer. The started sender is kept until Close.
  base::Result<std::string> HandleOfferAndCreateAnswer(std::stop_token ctx,
                                                       signaling::CandidateSender& client,
                                                       const std::string& remotePeerID,
                                                       const std::string& offerSDP,
                                                       std::optional<ScreenSenderConfig> settings);

  // The viewer side: creates the "control" channel (ordered, reliable) and the offer, sets it
  // as the local description and returns its SDP. `ctx` and `ownPeerID` are not used: outgoing
  // candidates carry the signaling client's own number.
  base::Result<std::string> CreateOfferAndSetLocal(std::stop_token ctx,
                                                   signaling::CandidateSender& client,
                                                   const std::string& ownPeerID,
                                                   const std::string& targetPeerID);

  // Applies the host's answer. In signaling state stable or closed the answer is a duplicate or
  // came late: logged and ignored (success). Errors: "peer connection is nil", "cannot apply
  // answer in signaling state %s (expected have-local-offer)", and the stack's own.
  base::Status ApplyAnswer(const std::string& answerSDP);

  // Adds one remote candidate: a candidate payload (JSON) or a bare candidate line. An empty
  // payload does nothing. The stack refuses candidates before the remote description is set.
  base::Status AddRemoteICE(const std::string& payload);

  // Closes the connection at once (with its channel and transports) and releases it; the closed
  // state reaches OnDisconnected before Close returns. Stops the screen sender and, unless called
  // on the stack's thread, waits for its tasks to end. Later calls do nothing.
  base::Status Close();

  // The "control" channel of the offering side; empty on the answering side, where the channel
  // goes straight to the screen sender.
  std::shared_ptr<p2p::DataChannel> DataChannel() const;
  // Whether the peer connection is still held (until Close).
  bool HasPC() const;

 private:
  struct Impl;
  explicit Peer(std::unique_ptr<Impl> impl);
  friend base::Result<std::unique_ptr<Peer>> NewPeer(const config::AppConfig&, PeerCallbacks,
                                                     PeerOptions);
  std::unique_ptr<Impl> impl_;
};

// A peer connection with the configuration's ICE servers (the built-in STUN host, and the TURN
// relay when it has URLs and credentials) and the callbacks' state handlers. The stack's create
// error is returned unchanged.
base::Result<std::unique_ptr<Peer>> NewPeer(const config::AppConfig& cfg, PeerCallbacks callbacks,
                                            PeerOptions options = {});

}  // namespace p2p
