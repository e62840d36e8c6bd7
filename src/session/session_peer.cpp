/*
 * Adapts the WebRTC stack's p2p::Peer to the sessionPeer interface. The factory from webrtcPeers
 * creates one stack peer per connection and wraps it together with the candidate sender it was
 * given. Each wrapper method forwards to the wrapped peer. The offer and answer calls also pass
 * along the held sender, so local candidates go out through it.
 */
#include "session/session_peer.h"

#include "p2p/peer.h"

namespace ui {
namespace {

class webrtcPeer final : public sessionPeer {
 public:
  webrtcPeer(std::shared_ptr<signaling::CandidateSender> candidates,
             std::unique_ptr<p2p::Peer> peer)
      : candidates_(std::move(candidates)), peer_(std::move(peer)) {}

  base::Result<std::string> HandleOfferAndCreateAnswer(std::stop_token ctx,
                                                       const std::string& remotePeerID,
                                                       const std::string& offerSDP,
                                                       p2p::ScreenSenderConfig settings) override {
    // The sender is passed by reference; the wrapper's shared_ptr keeps it alive for as long as
    // the peer exists.
    return peer_->HandleOfferAndCreateAnswer(ctx, *candidates_, remotePeerID, offerSDP, settings);
  }
  base::Result<std::string> CreateOfferAndSetLocal(std::stop_token ctx,
                                                   const std::string& ownPeerID,
                                                   const std::string& targetPeerID) override {
    return peer_->CreateOfferAndSetLocal(ctx, *candidates_, ownPeerID, targetPeerID);
  }
  base::Status ApplyAnswer(const std::string& sdp) override { return peer_->ApplyAnswer(sdp); }
  base::Status AddRemoteICE(const std::string& c) override { return peer_->AddRemoteICE(c); }
  base::Status Close() override { return peer_->Close(); }
  std::shared_ptr<p2p::DataChannel> DataChannel() const override { return peer_->DataChannel(); }
  bool HasPC() const override { return peer_->HasPC(); }

 private:
  // Declared first, destroyed last: the peer sends candidates through it until it is closed.
  std::shared_ptr<signaling::CandidateSender> candidates_;
  std::unique_ptr<p2p::Peer> peer_;
};

}  // namespace

peerFactory webrtcPeers() {
  return [](const config::AppConfig& cfg, p2p::PeerCallbacks callbacks,
            std::shared_ptr<signaling::CandidateSender> candidates)
             -> base::Result<std::shared_ptr<sessionPeer>> {
    auto peer = p2p::NewPeer(cfg, std::move(callbacks));
    // On a create failure no wrapper is made, so the factory's reference to `candidates` is
    // dropped with the lambda's arguments.
    if (!peer) return base::Fail(peer.error());
    // The wrapper takes sole ownership of the stack peer; it is destroyed when the last shared_ptr
    // to the wrapper goes.
    return std::make_shared<webrtcPeer>(std::move(candidates), std::move(*peer));
  };
}

}  // namespace ui
