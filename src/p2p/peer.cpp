#include "p2p/peer.h"

#include <chrono>
#include <future>
#include <mutex>

#include "api/jsep.h"
#include "api/peer_connection_interface.h"
#include "base/gofmt.h"
#include "base/serial_executor.h"
#include "p2p/ice_candidate.h"
#include "p2p/ice_servers.h"
#include "p2p/remote_channel_queue.h"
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

webrtc::PeerConnectionInterface::RTCConfiguration Configuration(const config::AppConfig& cfg,
                                                                const PeerOptions& options) {
  webrtc::PeerConnectionInterface::RTCConfiguration rtc;
  for (const ICEServer& s : BuildICEServers(cfg)) {
    webrtc::PeerConnectionInterface::IceServer server;
    server.urls = s.urls;
    server.username = s.username;
    server.password = s.credential;
    rtc.servers.push_back(std::move(server));
  }
  if (options.relayOnlyForTests) rtc.type = webrtc::PeerConnectionInterface::kRelay;
  return rtc;
}

// Receives the stack's events for one peer connection, on the stack's signaling thread.
class PeerObserver : public webrtc::PeerConnectionObserver {
 public:
  explicit PeerObserver(PeerCallbacks cb) : cb_(std::move(cb)) {}

  void SetCandidateTarget(signaling::CandidateSender* sender, std::string remote) {
    std::lock_guard lock(mu_);
    sender_ = sender;
    remote_ = std::move(remote);
  }
  void SetRemoteChannelQueue(std::shared_ptr<RemoteChannelQueue> q) {
    std::lock_guard lock(mu_);
    queue_ = std::move(q);
  }
  // After the connection is closed: no more callbacks, and no candidate is sent any more.
  void Detach() {
    {
      std::lock_guard lock(mu_);
      detached_ = true;
      sender_ = nullptr;
      queue_ = nullptr;
    }
    sends_.Stop();
  }

  void OnSignalingChange(PC::SignalingState) override {}
  void OnIceGatheringChange(PC::IceGatheringState) override {}

  void OnStandardizedIceConnectionChange(PC::IceConnectionState s) override {
    if (Attached()) reportICEConnectionState(cb_, FromStack(s));
  }
  void OnConnectionChange(PC::PeerConnectionState s) override {
    if (Attached()) reportPeerConnectionState(cb_, FromStack(s));
  }
  void OnTrack(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) override {
    if (!Attached() || !cb_.OnRemoteTrack) return;
    auto track = transceiver->receiver()->track();
    cb_.OnRemoteTrack(RemoteTrack{track ? track->id() : "", track ? track->kind() : ""});
  }

  void OnIceCandidate(const webrtc::IceCandidateInterface* candidate) override {
    signaling::CandidateSender* sender;
    std::string remote;
    {
      std::lock_guard lock(mu_);
      if (detached_ || sender_ == nullptr || candidate == nullptr) return;
      sender = sender_;
      remote = remote_;
    }
    std::string payload = iceInitToPayload(ToInit(*candidate));
    if (payload.empty()) return;
    // The send waits for the network; the stack's thread must not. A failed send is not
    // retried: the connection can still come up through the other candidates.
    sends_.Post([sender, remote = std::move(remote), payload = std::move(payload)] {
      (void)sender->SendICE(remote, payload);
    });
  }

  void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface> dc) override {
    std::shared_ptr<RemoteChannelQueue> queue;
    {
      std::lock_guard lock(mu_);
      if (detached_) return;
      queue = queue_;
    }
    if (!queue) return;  // the offering side expects no channel from the host
    OfferRemoteChannel(*queue, RtcDataChannel::Wrap(dc));
  }

 private:
  bool Attached() {
    std::lock_guard lock(mu_);
    return !detached_;
  }

  const PeerCallbacks cb_;
  std::mutex mu_;
  bool detached_ = false;
  signaling::CandidateSender* sender_ = nullptr;
  std::string remote_;
  std::shared_ptr<RemoteChannelQueue> queue_;
  base::SerialExecutor sends_;
};

// Stops a sender and waits for its tasks, but never on the stack's signaling thread: its frame
// loop may be waiting for that very thread inside a send. From there, a thread of the peers' own
// (never destroyed, like the runtime) does the waiting.
void ReleaseSender(std::unique_ptr<RunningScreenSender> sender) {
  if (!sender) return;
  if (!Runtime::Get().signaling()->IsCurrent()) {
    sender.reset();
    return;
  }
  static base::SerialExecutor* reaper = new base::SerialExecutor("peer-reaper");
  reaper->Post(
      [s = std::shared_ptr<RunningScreenSender>(std::move(sender))]() mutable { s.reset(); });
}

}  // namespace

struct Peer::Impl {
  mutable std::mutex mu;  // guards pc, dc and sender; never held across a call into the stack
  rtc::scoped_refptr<PC> pc;
  std::unique_ptr<RunningScreenSender> sender;  // the host's, until Close
  std::shared_ptr<PeerObserver> observer;       // shared with the release task of Close
  std::shared_ptr<p2p::DataChannel> dc;
  ScreenSenders senders;

  rtc::scoped_refptr<PC> Connection() const {
    std::lock_guard lock(mu);
    return pc;
  }

  base::Result<std::string> CreateAndSetLocal(PC* pc, bool offer) {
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
};

Peer::Peer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Peer::~Peer() {
  Close();
}

base::Result<std::unique_ptr<Peer>> NewPeer(const config::AppConfig& cfg, PeerCallbacks callbacks,
                                            PeerOptions options) {
  auto impl = std::make_unique<Peer::Impl>();
  impl->observer = std::make_shared<PeerObserver>(std::move(callbacks));
  impl->senders = std::move(options.screenSenders);
  webrtc::PeerConnectionDependencies deps(impl->observer.get());
  auto pc = Runtime::Get().factory()->CreatePeerConnectionOrError(Configuration(cfg, options),
                                                                  std::move(deps));
  if (!pc.ok()) return base::Fail(pc.error().message());
  impl->pc = pc.MoveValue();
  return std::unique_ptr<Peer>(new Peer(std::move(impl)));
}

base::Result<std::string> Peer::HandleOfferAndCreateAnswer(
    std::stop_token ctx, signaling::CandidateSender& client, const std::string& remotePeerID,
    const std::string& offerSDP, std::optional<ScreenSenderConfig> settings) {
  auto pc = impl_->Connection();
  if (!pc) return base::Fail("peer connection is nil");
  impl_->observer->SetCandidateTarget(&client, remotePeerID);
  auto channels = std::make_shared<RemoteChannelQueue>();
  impl_->observer->SetRemoteChannelQueue(channels);
  if (auto ok = Impl::SetRemote(pc.get(), webrtc::SdpType::kOffer, offerSDP); !ok) {
    return base::Fail(ok.error());
  }
  auto answer = impl_->CreateAndSetLocal(pc.get(), false);
  if (!answer || !settings) return answer;
  const ScreenSenderStart& start =
      settings->Mode == "tiles" ? impl_->senders.tiles : impl_->senders.wholeFrame;
  if (!start) return base::Failf("no screen sender for mode {}", base::Quote(settings->Mode));
  auto started = start(ctx, channels, *settings);
  if (!started) return base::Fail(started.error());
  std::unique_ptr<RunningScreenSender> unused = std::move(*started);
  {
    std::lock_guard lock(impl_->mu);
    // A peer closed meanwhile keeps nothing running: the new sender goes at once.
    if (impl_->pc) std::swap(impl_->sender, unused);
  }
  unused.reset();  // on the caller's thread, which is never the stack's
  return answer;
}

base::Result<std::string> Peer::CreateOfferAndSetLocal(std::stop_token,
                                                       signaling::CandidateSender& client,
                                                       const std::string&,
                                                       const std::string& targetPeerID) {
  auto pc = impl_->Connection();
  if (!pc) return base::Fail("peer connection is nil");
  impl_->observer->SetCandidateTarget(&client, targetPeerID);
  webrtc::DataChannelInit init;  // ordered, reliable, negotiated in-band, no protocol
  auto dc = pc->CreateDataChannelOrError("control", &init);
  if (!dc.ok()) return base::Fail(dc.error().message());
  {
    std::lock_guard lock(impl_->mu);
    impl_->dc = RtcDataChannel::Wrap(dc.MoveValue());
  }
  return impl_->CreateAndSetLocal(pc.get(), true);
}

base::Status Peer::ApplyAnswer(const std::string& answerSDP) {
  auto pc = impl_->Connection();
  if (!pc) return base::Fail("peer connection is nil");
  auto applies = answerApplies(FromStack(pc->signaling_state()));
  if (!applies) return base::Fail(applies.error());
  if (!*applies) return {};
  return Impl::SetRemote(pc.get(), webrtc::SdpType::kAnswer, answerSDP);
}

base::Status Peer::AddRemoteICE(const std::string& payload) {
  if (payload.empty()) return {};
  auto pc = impl_->Connection();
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

base::Status Peer::Close() {
  rtc::scoped_refptr<PC> pc;
  std::unique_ptr<RunningScreenSender> sender;
  {
    std::lock_guard lock(impl_->mu);
    pc = std::move(impl_->pc);
    impl_->pc = nullptr;
    sender = std::move(impl_->sender);
  }
  if (!pc) return {};
  pc->Close();
  impl_->observer->Detach();
  // After the close: a frame loop waiting for room in the channel's queue returns at once.
  ReleaseSender(std::move(sender));
  // The connection may be closed from inside one of its own callbacks; let the stack's thread
  // drop it (and its observer) once that callback has returned.
  Runtime::Get().signaling()->PostTask([pc = std::move(pc), observer = impl_->observer]() mutable {
    pc = nullptr;
    observer.reset();
  });
  return {};
}

std::shared_ptr<p2p::DataChannel> Peer::DataChannel() const {
  std::lock_guard lock(impl_->mu);
  return impl_->dc;
}

bool Peer::HasPC() const {
  return impl_->Connection() != nullptr;
}

}  // namespace p2p
