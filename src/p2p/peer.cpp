/*
 * Implements Peer over the WebRTC stack. NewPeer makes a shared slot for the connection, a video
 * object reading the same slot, and an observer turning stack events into PeerCallbacks; the
 * connection, built with that observer, is then stored in the slot. Each method fetches the
 * connection from the slot and fails with "peer connection is nil" once Close has taken it. Close
 * empties the slot, closes the connection and detaches the observer. It then hands the last
 * release of connection and observer to the stack's signaling thread.
 */
#include "p2p/peer.h"

#include <atomic>
#include <future>
#include <mutex>

#include "api/jsep.h"
#include "api/peer_connection_interface.h"
#include "p2p/ice_candidate.h"
#include "p2p/rtc_data_channel.h"
#include "p2p/rtc_runtime.h"
#include "p2p/rtc_sdp.h"
#include "p2p/rtc_video.h"

namespace p2p {
namespace {

using rtc_runtime::AwaitStatus;
using rtc_runtime::CreateAndSetLocal;
using rtc_runtime::FromRTCError;
using rtc_runtime::PcSlot;
using rtc_runtime::RtcDataChannel;
using rtc_runtime::RtcPeerVideo;
using rtc_runtime::Runtime;
using rtc_runtime::SetRemote;
using PC = webrtc::PeerConnectionInterface;

// Maps the stack's ICE state one to one; closed and the kIceConnectionMax sentinel fall through to
// Closed.
ICEConnectionState FromStack(PC::IceConnectionState s) {
  switch (s) {
    case PC::kIceConnectionNew:
      return ICEConnectionState::New;
    case PC::kIceConnectionChecking:
      return ICEConnectionState::Checking;
    case PC::kIceConnectionConnected:
      return ICEConnectionState::Connected;
    case PC::kIceConnectionCompleted:
      return ICEConnectionState::Completed;
    case PC::kIceConnectionFailed:
      return ICEConnectionState::Failed;
    case PC::kIceConnectionDisconnected:
      return ICEConnectionState::Disconnected;
    case PC::kIceConnectionClosed:
    case PC::kIceConnectionMax:
      break;
  }
  return ICEConnectionState::Closed;
}

// Same mapping for the overall connection state; kClosed, and any value not listed, become Closed.
PeerConnectionState FromStack(PC::PeerConnectionState s) {
  switch (s) {
    case PC::PeerConnectionState::kNew:
      return PeerConnectionState::New;
    case PC::PeerConnectionState::kConnecting:
      return PeerConnectionState::Connecting;
    case PC::PeerConnectionState::kConnected:
      return PeerConnectionState::Connected;
    case PC::PeerConnectionState::kDisconnected:
      return PeerConnectionState::Disconnected;
    case PC::PeerConnectionState::kFailed:
      return PeerConnectionState::Failed;
    case PC::PeerConnectionState::kClosed:
      break;
  }
  return PeerConnectionState::Closed;
}

// Builds the record for a local candidate from the line given by ToString, the media id and the
// candidate's user fragment. The index is set only when it fits uint16_t, so a negative one leaves
// it unset.
ICECandidateInit ToInit(const webrtc::IceCandidateInterface& c) {
  ICECandidateInit init;
  c.ToString(&init.candidate);
  init.sdpMid = c.sdp_mid();
  if (c.sdp_mline_index() >= 0 && c.sdp_mline_index() <= 0xFFFF) {
    init.sdpMLineIndex = uint16_t(c.sdp_mline_index());
  }
  init.usernameFragment = c.candidate().username();
  return init;
}

// Copies each ICE server, credential as password. Every other setting keeps the stack's default,
// except the relay-only transport type for tests.
webrtc::PeerConnectionInterface::RTCConfiguration Configuration(const PeerConfig& cfg) {
  webrtc::PeerConnectionInterface::RTCConfiguration rtc;
  for (const ICEServer& s : cfg.servers) {
    webrtc::PeerConnectionInterface::IceServer server;
    server.urls = s.urls;
    server.username = s.username;
    server.password = s.credential;
    rtc.servers.push_back(std::move(server));
  }
  if (cfg.relayOnlyForTests) rtc.type = webrtc::PeerConnectionInterface::kRelay;
  return rtc;
}

// Receives the stack's events for one peer connection, on the stack's signaling thread, and
// reports them through the callbacks until the connection is closed.
class PeerObserver : public webrtc::PeerConnectionObserver {
 public:
  PeerObserver(PeerCallbacks cb, std::shared_ptr<RtcPeerVideo> video)
      : cb_(std::move(cb)), video_(std::move(video)) {}

  // After the connection is closed: no more callbacks.
  void Detach() { detached_ = true; }

  // Signaling and gathering changes are not reported.
  void OnSignalingChange(PC::SignalingState) override {}
  void OnIceGatheringChange(PC::IceGatheringState) override {}

  void OnStandardizedIceConnectionChange(PC::IceConnectionState s) override {
    if (!detached_) reportICEConnectionState(cb_, FromStack(s));
  }
  void OnConnectionChange(PC::PeerConnectionState s) override {
    if (!detached_) reportPeerConnectionState(cb_, FromStack(s));
  }
  // The video object receives the remote track first. The callback runs even without a track, with
  // empty id and kind.
  void OnTrack(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) override {
    if (detached_) return;
    auto track = transceiver->receiver()->track();
    if (track) video_->OnRemoteTrack(track);
    if (cb_.OnRemoteTrack) {
      cb_.OnRemoteTrack(RemoteTrack{track ? track->id() : "", track ? track->kind() : ""});
    }
  }

  // A candidate with an empty line yields an empty payload and is not reported.
  void OnIceCandidate(const webrtc::IceCandidateInterface* candidate) override {
    if (detached_ || candidate == nullptr || !cb_.OnLocalCandidate) return;
    std::string payload = iceInitToPayload(ToInit(*candidate));
    if (!payload.empty()) cb_.OnLocalCandidate(payload);
  }

  void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface> dc) override {
    if (detached_ || !cb_.OnDataChannel) return;
    cb_.OnDataChannel(RtcDataChannel::Wrap(dc));
  }

 private:
  const PeerCallbacks cb_;
  const std::shared_ptr<RtcPeerVideo> video_;
  // Atomic because Detach runs on the closing thread while events arrive on the signaling thread.
  std::atomic<bool> detached_{false};
};

class WebRTCPeer final : public Peer {
 public:
  WebRTCPeer(std::shared_ptr<PcSlot> slot, std::shared_ptr<PeerObserver> observer,
             std::shared_ptr<RtcPeerVideo> video)
      : slot_(std::move(slot)), observer_(std::move(observer)), video_(std::move(video)) {}
  // Dropping the peer releases the connection through the same path as an explicit Close.
  ~WebRTCPeer() override { Close(); }

  base::Result<std::string> HandleOfferAndCreateAnswer(const std::string& offerSDP) override {
    auto pc = slot_->Get();
    if (!pc) return base::Fail("peer connection is nil");
    if (auto ok = SetRemote(pc.get(), webrtc::SdpType::kOffer, offerSDP); !ok) {
      return base::Fail(ok.error());
    }
    return CreateAndSetLocal(pc.get(), false);
  }

  base::Result<std::string> CreateOfferAndSetLocal() override {
    auto pc = slot_->Get();
    if (!pc) return base::Fail("peer connection is nil");
    webrtc::DataChannelInit init;  // ordered, reliable, negotiated in-band, no protocol
    // The channel is created before the offer so that the offer includes the data section that
    // negotiates it.
    auto dc = pc->CreateDataChannelOrError("control", &init);
    if (!dc.ok()) return base::Fail(dc.error().message());
    {
      // Published under mu_ so DataChannel() on another thread sees either nothing or the finished
      // channel.
      std::lock_guard lock(mu_);
      dc_ = RtcDataChannel::Wrap(dc.MoveValue());
    }
    return CreateAndSetLocal(pc.get(), true);
  }

  base::Status ApplyAnswer(const std::string& answerSDP) override {
    auto pc = slot_->Get();
    if (!pc) return base::Fail("peer connection is nil");
    // answerApplies works from the signaling state: an error where no answer fits, false for a
    // late or duplicate answer, which succeeds with no change.
    auto applies = answerApplies(rtc_runtime::FromStack(pc->signaling_state()));
    if (!applies) return base::Fail(applies.error());
    if (!*applies) return {};
    return SetRemote(pc.get(), webrtc::SdpType::kAnswer, answerSDP);
  }

  base::Status AddRemoteICE(const std::string& payload) override {
    // An empty payload succeeds without touching the connection, even after Close.
    if (payload.empty()) return {};
    auto pc = slot_->Get();
    if (!pc) return base::Fail("peer connection is nil");
    ICECandidateInit init = parseCandidatePayload(payload);
    webrtc::SdpParseError error;
    // Without a media-section id or index the candidate belongs to the first (and only) section.
    std::unique_ptr<webrtc::IceCandidateInterface> candidate(webrtc::CreateIceCandidate(
        init.sdpMid.value_or(""), init.sdpMLineIndex.value_or(0), init.candidate, &error));
    if (!candidate) return base::Failf("failed to parse ICE candidate: {}", error.description);
    // The stack reports completion through a callback; the shared promise lives as long as that
    // callback holds it.
    auto done = std::make_shared<std::promise<base::Status>>();
    auto future = done->get_future();
    pc->AddIceCandidate(std::move(candidate),
                        [done](webrtc::RTCError e) { done->set_value(FromRTCError(e)); });
    return AwaitStatus(std::move(future), "AddIceCandidate");
  }

  base::Status Close() override {
    // Take empties the slot, so a second Close finds nothing and returns at once.
    rtc::scoped_refptr<PC> pc = slot_->Take();
    if (!pc) return {};
    pc->Close();  // reports the closed state before it returns
    // Detached only after pc->Close, so the closed state still reaches the callbacks; every later
    // event is dropped.
    observer_->Detach();
    video_->SetSink(nullptr);
    // The connection may be closed from inside one of its own callbacks; let the stack's thread
    // drop it (and its observer) once that callback has returned.
    Runtime::Get().signaling()->PostTask([pc = std::move(pc), observer = observer_]() mutable {
      // Resetting the connection first drops it while the observer it reports to is still alive.
      pc = nullptr;
      observer.reset();
    });
    return {};
  }

  std::shared_ptr<p2p::DataChannel> DataChannel() const override {
    std::lock_guard lock(mu_);
    return dc_;
  }

  bool HasPC() const override { return slot_->Get() != nullptr; }

  std::shared_ptr<PeerVideo> Video() override { return video_; }

 private:
  const std::shared_ptr<PcSlot> slot_;  // shared with the video, which fails once it is empty
  mutable std::mutex mu_;               // guards dc_; never held across a call into the stack
  std::shared_ptr<p2p::DataChannel> dc_;
  const std::shared_ptr<PeerObserver> observer_;  // shared with the release task of Close
  const std::shared_ptr<RtcPeerVideo> video_;
};

}  // namespace

base::Result<std::unique_ptr<Peer>> NewPeer(const PeerConfig& cfg, PeerCallbacks callbacks) {
  auto slot = std::make_shared<PcSlot>();
  auto video = std::make_shared<RtcPeerVideo>(slot);
  auto observer = std::make_shared<PeerObserver>(std::move(callbacks), video);
  // The stack keeps a raw pointer to the observer. The peer's shared_ptr, and later the release
  // task's, keeps the observer alive as long as the connection.
  webrtc::PeerConnectionDependencies deps(observer.get());
  auto pc =
      Runtime::Get().factory()->CreatePeerConnectionOrError(Configuration(cfg), std::move(deps));
  if (!pc.ok()) return base::Fail(pc.error().message());
  {
    // Filled under the slot's lock, the same lock the video and the peer read the slot through.
    std::lock_guard lock(slot->mu);
    slot->pc = pc.MoveValue();
  }
  return std::unique_ptr<Peer>(
      new WebRTCPeer(std::move(slot), std::move(observer), std::move(video)));
}

PeerFactory WebRTCPeers() {
  // Adapts NewPeer to PeerFactory by moving the unique_ptr into a shared_ptr; errors pass through
  // unchanged.
  return [](const PeerConfig& cfg, PeerCallbacks callbacks) -> base::Result<std::shared_ptr<Peer>> {
    auto peer = NewPeer(cfg, std::move(callbacks));
    if (!peer) return base::Fail(peer.error());
    return std::shared_ptr<Peer>(std::move(*peer));
  };
}

}  // namespace p2p
