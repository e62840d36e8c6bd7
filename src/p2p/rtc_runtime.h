// The process-wide WebRTC runtime: the stack's three threads and one peer-connection factory
// (our small-buffer SCTP transport, and a media engine for the video track between two copies:
// video codecs, a silent audio device), created on first use and kept until the process ends (the
// stack's threads may still be delivering callbacks when static objects are destroyed).
//
// Internal to the peer: included only by files compiled with DCHECK_ALWAYS_ON.
#pragma once

#include "api/peer_connection_interface.h"
#include "p2p/rtc_tuning.h"
#include "rtc_base/thread.h"

namespace p2p::rtc_runtime {

class Runtime {
 public:
  static Runtime& Get();

  webrtc::PeerConnectionFactoryInterface* factory() const { return factory_.get(); }
  // Where every peer-connection and data-channel callback runs.
  rtc::Thread* signaling() const { return signaling_.get(); }

  // The video track's bitrate limits (rtc_tuning.h).
  VideoTuning Tuning() const;

  // Runs `fn` at once when called on the signaling thread, otherwise queues it there.
  void RunOnSignaling(absl::AnyInvocable<void() &&> fn);

 private:
  Runtime();
  std::unique_ptr<rtc::Thread> network_, worker_, signaling_;
  rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory_;
};

}  // namespace p2p::rtc_runtime
