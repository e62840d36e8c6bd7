// One WebRTC peer connection to one remote copy, with its data channel: the transport.
//
// A Peer carries bytes and reports states; it knows nothing of screens, input or files (the host
// object and the session decide what the bytes mean). The session makes one per remote peer
// number: as the answering side with HandleOfferAndCreateAnswer, where the channels the remote
// side opens arrive through PeerCallbacks::OnDataChannel; or as the offering side with
// CreateOfferAndSetLocal, which creates the "control" channel, and ApplyAnswer. Local candidates
// are reported through PeerCallbacks::OnLocalCandidate as they are found; remote ones come in
// through AddRemoteICE. Between two copies of this program the connection may later carry a video
// track as well (Video()), negotiated again over the connection itself.
//
// Threads: the methods may be called from any thread except the stack's own (never from inside a
// PeerCallbacks callback or a data-channel handler, since they wait for the stack), and
// concurrently with each other. Close and the destructor may be called from anywhere, callbacks
// included; once Close has returned no callback runs any more.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "p2p/data_channel.h"
#include "p2p/peer_states.h"
#include "p2p/video_track.h"

namespace p2p {

struct ICEServer {
  std::vector<std::string> urls;
  std::string username;    // TURN only
  std::string credential;  // TURN only, a password
};

// What a peer connection is created with; every other setting is the stack's default.
struct PeerConfig {
  std::vector<ICEServer> servers;
  // Tests only: use relayed candidates alone, to prove that a connection went through the TURN
  // relay. The program never sets it.
  bool relayOnlyForTests = false;
};

class Peer {
 public:
  virtual ~Peer() = default;

  // The answering side: applies the remote offer, creates the answer, sets it as the local
  // description and returns its SDP.
  virtual base::Result<std::string> HandleOfferAndCreateAnswer(const std::string& offerSDP) = 0;

  // The offering side: creates the "control" channel (ordered, reliable, negotiated in-band) and
  // the offer, sets it as the local description and returns its SDP.
  virtual base::Result<std::string> CreateOfferAndSetLocal() = 0;

  // Applies the remote answer. In signaling state stable or closed the answer is a duplicate or
  // came late: logged and ignored (success). Errors: "peer connection is nil", "cannot apply
  // answer in signaling state %s (expected have-local-offer)", and the stack's own.
  virtual base::Status ApplyAnswer(const std::string& answerSDP) = 0;

  // Adds one remote candidate: a candidate payload (JSON) or a bare candidate line. An empty
  // payload does nothing. The stack refuses candidates before the remote description is set.
  virtual base::Status AddRemoteICE(const std::string& payload) = 0;

  // Closes the connection at once (with its channels and transports) and releases it; the closed
  // state reaches OnDisconnected before Close returns. Later calls do nothing.
  virtual base::Status Close() = 0;

  // The "control" channel of the offering side; empty on the answering side.
  virtual std::shared_ptr<p2p::DataChannel> DataChannel() const = 0;
  // Whether the peer connection is still held (until Close).
  virtual bool HasPC() const = 0;

  // The connection's video track between two copies (video_track.h); null for a peer that has
  // none (the session's stand-ins). Its calls fail once the peer is closed.
  virtual std::shared_ptr<PeerVideo> Video() { return nullptr; }
};

// Makes the peer of one connection: the program uses WebRTCPeers(), the session's unit tests
// stand-ins. The stack's create error is returned unchanged.
using PeerFactory =
    std::function<base::Result<std::shared_ptr<Peer>>(const PeerConfig&, PeerCallbacks)>;

// A peer connection over the WebRTC stack with `cfg`'s ICE servers and `callbacks`.
base::Result<std::unique_ptr<Peer>> NewPeer(const PeerConfig& cfg, PeerCallbacks callbacks);
PeerFactory WebRTCPeers();

}  // namespace p2p
