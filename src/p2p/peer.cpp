#include "p2p/peer.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

#include "api/jsep.h"
#include "api/peer_connection_interface.h"
#include "p2p/ice_candidate.h"
#include "p2p/rtc_data_channel.h"
#include "p2p/rtc_runtime.h"

namespace p2p {
namespace {

using rtc_runtime::RtcDataChannel;
using rtc_runtime::Runtime;
using PC = webrtc::PeerConnectionInterface;

// The stack answers every operation; the limit only keeps a caller from hanging forever should
// it ever not.
constexpr auto kStackAnswerLimit = std::chrono::seconds(60);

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

SignalingState FromStack(PC::SignalingState s) {
  switch (s) {
    case PC::kStable:
      return SignalingState::Stable;
    case PC::kHaveLocalOffer:
      return SignalingState::HaveLocalOffer;
    case PC::kHaveLocalPrAnswer:
      return SignalingState::HaveLocalPranswer;
    case PC::kHaveRemoteOffer:
      return SignalingState::HaveRemoteOffer;
    case PC::kHaveRemotePrAnswer:
      return SignalingState::HaveRemotePranswer;
    case PC::kClosed:
      return SignalingState::Closed;
  }
  return SignalingState::Unknown;
}

template <class T>
base::Result<T> Await(std::future<base::Result<T>> f, const char* what) {
  if (f.wait_for(kStackAnswerLimit) != std::future_status::ready) {
    return base::Failf("webrtc: {} did not complete", what);
  }
  return f.get();
}

base::Status AwaitStatus(std::future<base::Status> f, const char* what) {
  if (f.wait_for(kStackAnswerLimit) != std::future_status::ready) {
    return base::Failf("webrtc: {} did not complete", what);
  }
  return f.get();
}

base::Status FromRTCError(const webrtc::RTCError& e) {
  if (e.ok()) return {};
  return base::Fail(e.message());
}

using DescriptionResult = base::Result<std::unique_ptr<webrtc::SessionDescriptionInterface>>;

class CreateObserver : public webrtc::CreateSessionDescriptionObserver {
 public:
  std::future<DescriptionResult> Future() { return done_.get_future(); }
  void OnSuccess(webrtc::SessionDescriptionInterface* desc) override {
    done_.set_value(std::unique_ptr<webrtc::SessionDescriptionInterface>(desc));
  }
  void OnFailure(webrtc::RTCError error) override { done_.set_value(base::Fail(error.message())); }

 private:
  std::promise<DescriptionResult> done_;
};

class SetLocalObserver : public webrtc::SetLocalDescriptionObserverInterface {
 public:
  std::future<base::Status> Future() { return done_.get_future(); }
  void OnSetLocalDescriptionComplete(webrtc::RTCError error) override {
    done_.set_value(FromRTCError(error));
  }

 private:
  std::promise<base::Status> done_;
};

class SetRemoteObserver : public webrtc::SetRemoteDescriptionObserverInterface {
 public:
  std::future<base::Status> Future() { return done_.get_future(); }
  void OnSetRemoteDescriptionComplete(webrtc::RTCError error) override {
    done_.set_value(FromRTCError(error));
  }

 private:
  std::promise<base::Status> done_;
};

base::Result<std::unique_ptr<webrtc::SessionDescriptionInterface>> ParseSDP(
    webrtc::SdpType type, const std::string& sdp) {
  webrtc::SdpParseError error;
  auto desc = webrtc::CreateSessionDescription(type, sdp, &error);
  if (!desc)
    return base::Failf("failed to parse SDP: {} (line: {})", error.description, error.line);
  return desc;
}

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
  explicit PeerObserver(PeerCallbacks cb) : cb_(std::move(cb)) {}

  // After the connection is closed: no more callbacks.
  void Detach() { detached_ = true; }

  void OnSignalingChange(PC::SignalingState) override {}
  void OnIceGatheringChange(PC::IceGatheringState) override {}

  void OnStandardizedIceConnectionChange(PC::IceConnectionState s) override {
    if (!detached_) reportICEConnectionState(cb_, FromStack(s));
  }
  void OnConnectionChange(PC::PeerConnectionState s) override {
    if (!detached_) reportPeerConnectionState(cb_, FromStack(s));
  }
  void OnTrack(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) override {
    if (detached_ || !cb_.OnRemoteTrack) return;
    auto track = transceiver->receiver()->track();
    cb_.OnRemoteTrack(RemoteTrack{track ? track->id() : "", track ? track->kind() : ""});
  }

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
  std::atomic<bool> detached_{false};
};

class WebRTCPeer final : public Peer {
 public:
  WebRTCPeer(rtc::scoped_refptr<PC> pc, std::shared_ptr<PeerObserver> observer)
      : pc_(std::move(pc)), observer_(std::move(observer)) {}
  ~WebRTCPeer() override { Close(); }

  base::Result<std::string> HandleOfferAndCreateAnswer(const std::string& offerSDP) override {
    auto pc = Connection();
    if (!pc) return base::Fail("peer connection is nil");
    if (auto ok = SetRemote(pc.get(), webrtc::SdpType::kOffer, offerSDP); !ok) {
      return base::Fail(ok.error());
    }
    return CreateAndSetLocal(pc.get(), false);
  }

  base::Result<std::string> CreateOfferAndSetLocal() override {
    auto pc = Connection();
    if (!pc) return base::Fail("peer connection is nil");
    webrtc::DataChannelInit init;  // ordered, reliable, negotiated in-band, no protocol
    auto dc = pc->CreateDataChannelOrError("control", &init);
    if (!dc.ok()) return base::Fail(dc.error().message());
    {
      std::lock_guard lock(mu_);
      dc_ = RtcDataChannel::Wrap(dc.MoveValue());
    }
    return CreateAndSetLocal(pc.get(), true);
  }

  base::Status ApplyAnswer(const std::string& answerSDP) override {
    auto pc = Connection();
    if (!pc) return base::Fail("peer connection is nil");
    auto applies = answerApplies(FromStack(pc->signaling_state()));
    if (!applies) return base::Fail(applies.error());
    if (!*applies) return {};
    return SetRemote(pc.get(), webrtc::SdpType::kAnswer, answerSDP);
  }

  base::Status AddRemoteICE(const std::string& payload) override {
    if (payload.empty()) return {};
    auto pc = Connection();
    if (!pc) return base::Fail("peer connection is nil");
    ICECandidateInit init = parseCandidatePayload(payload);
    webrtc::SdpParseError error;
    // Without a media-section id or index the candidate belongs to the first (and only) section.
    std::unique_ptr<webrtc::IceCandidateInterface> candidate(webrtc::CreateIceCandidate(
        init.sdpMid.value_or(""), init.sdpMLineIndex.value_or(0), init.candidate, &error));
    if (!candidate) return base::Failf("failed to parse ICE candidate: {}", error.description);
    auto done = std::make_shared<std::promise<base::Status>>();
    auto future = done->get_future();
    pc->AddIceCandidate(std::move(candidate),
                        [done](webrtc::RTCError e) { done->set_value(FromRTCError(e)); });
    return AwaitStatus(std::move(future), "AddIceCandidate");
  }

  base::Status Close() override {
    rtc::scoped_refptr<PC> pc;
    {
      std::lock_guard lock(mu_);
      pc = std::move(pc_);
      pc_ = nullptr;
    }
    if (!pc) return {};
    pc->Close();  // reports the closed state before it returns
    observer_->Detach();
    // The connection may be closed from inside one of its own callbacks; let the stack's thread
    // drop it (and its observer) once that callback has returned.
    Runtime::Get().signaling()->PostTask([pc = std::move(pc), observer = observer_]() mutable {
      pc = nullptr;
      observer.reset();
    });
    return {};
  }

  std::shared_ptr<p2p::DataChannel> DataChannel() const override {
    std::lock_guard lock(mu_);
    return dc_;
  }

  bool HasPC() const override { return Connection() != nullptr; }

 private:
  rtc::scoped_refptr<PC> Connection() const {
    std::lock_guard lock(mu_);
    return pc_;
  }

  static base::Result<std::string> CreateAndSetLocal(PC* pc, bool offer) {
    auto created = rtc::make_ref_counted<CreateObserver>();
    auto future = created->Future();
    if (offer) {
      pc->CreateOffer(created.get(), PC::RTCOfferAnswerOptions());
    } else {
      pc->CreateAnswer(created.get(), PC::RTCOfferAnswerOptions());
    }
    auto desc = Await(std::move(future), offer ? "CreateOffer" : "CreateAnswer");
    if (!desc) return base::Fail(desc.error());
    std::string sdp;
    (*desc)->ToString(&sdp);
    auto set = rtc::make_ref_counted<SetLocalObserver>();
    auto set_future = set->Future();
    pc->SetLocalDescription(std::move(*desc), set);
    if (auto ok = AwaitStatus(std::move(set_future), "SetLocalDescription"); !ok) {
      return base::Fail(ok.error());
    }
    return sdp;
  }

  static base::Status SetRemote(PC* pc, webrtc::SdpType type, const std::string& sdp) {
    auto desc = ParseSDP(type, sdp);
    if (!desc) return base::Fail(desc.error());
    auto set = rtc::make_ref_counted<SetRemoteObserver>();
    auto future = set->Future();
    pc->SetRemoteDescription(std::move(*desc), set);
    return AwaitStatus(std::move(future), "SetRemoteDescription");
  }

  mutable std::mutex mu_;  // guards pc_ and dc_; never held across a call into the stack
  rtc::scoped_refptr<PC> pc_;
  std::shared_ptr<p2p::DataChannel> dc_;
  const std::shared_ptr<PeerObserver> observer_;  // shared with the release task of Close
};

}  // namespace

base::Result<std::unique_ptr<Peer>> NewPeer(const PeerConfig& cfg, PeerCallbacks callbacks) {
  auto observer = std::make_shared<PeerObserver>(std::move(callbacks));
  webrtc::PeerConnectionDependencies deps(observer.get());
  auto pc =
      Runtime::Get().factory()->CreatePeerConnectionOrError(Configuration(cfg), std::move(deps));
  if (!pc.ok()) return base::Fail(pc.error().message());
  return std::unique_ptr<Peer>(new WebRTCPeer(pc.MoveValue(), std::move(observer)));
}

PeerFactory WebRTCPeers() {
  return [](const PeerConfig& cfg, PeerCallbacks callbacks) -> base::Result<std::shared_ptr<Peer>> {
    auto peer = NewPeer(cfg, std::move(callbacks));
    if (!peer) return base::Fail(peer.error());
    return std::shared_ptr<Peer>(std::move(*peer));
  };
}

}  // namespace p2p
