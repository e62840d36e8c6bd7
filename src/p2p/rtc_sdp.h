// Waiting for the WebRTC stack's description operations: create an offer or answer and set it,
// set a remote description, take back a local offer. The stack answers on its signaling thread;
// these wait for the answer on the calling thread, which therefore is never that thread.
//
// Internal to the peer: included only by files compiled with DCHECK_ALWAYS_ON.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "api/jsep.h"
#include "api/peer_connection_interface.h"
#include "base/error.h"
#include "p2p/peer_states.h"

namespace p2p::rtc_runtime {

inline SignalingState FromStack(webrtc::PeerConnectionInterface::SignalingState s) {
  using PC = webrtc::PeerConnectionInterface;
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

// The stack answers every operation; the limit only keeps a caller from hanging forever should
// it ever not.
inline constexpr auto kStackAnswerLimit = std::chrono::seconds(60);

template <class T>
base::Result<T> Await(std::future<base::Result<T>> f, const char* what) {
  if (f.wait_for(kStackAnswerLimit) != std::future_status::ready) {
    return base::Failf("webrtc: {} did not complete", what);
  }
  return f.get();
}

inline base::Status AwaitStatus(std::future<base::Status> f, const char* what) {
  if (f.wait_for(kStackAnswerLimit) != std::future_status::ready) {
    return base::Failf("webrtc: {} did not complete", what);
  }
  return f.get();
}

inline base::Status FromRTCError(const webrtc::RTCError& e) {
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

inline base::Result<std::unique_ptr<webrtc::SessionDescriptionInterface>> ParseSDP(
    webrtc::SdpType type, const std::string& sdp) {
  webrtc::SdpParseError error;
  auto desc = webrtc::CreateSessionDescription(type, sdp, &error);
  if (!desc)
    return base::Failf("failed to parse SDP: {} (line: {})", error.description, error.line);
  return desc;
}

inline base::Status SetLocal(webrtc::PeerConnectionInterface* pc,
                             std::unique_ptr<webrtc::SessionDescriptionInterface> desc) {
  auto set = rtc::make_ref_counted<SetLocalObserver>();
  auto future = set->Future();
  pc->SetLocalDescription(std::move(desc), set);
  return AwaitStatus(std::move(future), "SetLocalDescription");
}

// Creates an offer (or an answer) with no options, sets it as the local description and returns
// its SDP.
inline base::Result<std::string> CreateAndSetLocal(webrtc::PeerConnectionInterface* pc,
                                                   bool offer) {
  auto created = rtc::make_ref_counted<CreateObserver>();
  auto future = created->Future();
  if (offer) {
    pc->CreateOffer(created.get(), webrtc::PeerConnectionInterface::RTCOfferAnswerOptions());
  } else {
    pc->CreateAnswer(created.get(), webrtc::PeerConnectionInterface::RTCOfferAnswerOptions());
  }
  auto desc = Await(std::move(future), offer ? "CreateOffer" : "CreateAnswer");
  if (!desc) return base::Fail(desc.error());
  std::string sdp;
  (*desc)->ToString(&sdp);
  if (auto ok = SetLocal(pc, std::move(*desc)); !ok) return base::Fail(ok.error());
  return sdp;
}

inline base::Status SetRemote(webrtc::PeerConnectionInterface* pc, webrtc::SdpType type,
                              const std::string& sdp) {
  auto desc = ParseSDP(type, sdp);
  if (!desc) return base::Fail(desc.error());
  auto set = rtc::make_ref_counted<SetRemoteObserver>();
  auto future = set->Future();
  pc->SetRemoteDescription(std::move(*desc), set);
  return AwaitStatus(std::move(future), "SetRemoteDescription");
}

// Takes back the local offer that was not answered: the signaling state is stable again.
inline base::Status RollbackLocal(webrtc::PeerConnectionInterface* pc) {
  return SetLocal(pc, webrtc::CreateSessionDescription(webrtc::SdpType::kRollback, ""));
}

}  // namespace p2p::rtc_runtime
