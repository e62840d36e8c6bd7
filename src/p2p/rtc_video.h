// The video track of one peer connection over the WebRTC stack (video_track.h): the screen's
// track source and sender on the host, the decoded pictures' sink on the viewer, and the
// renegotiation of the connection for them.
//
// Internal to the peer: included only by files compiled with DCHECK_ALWAYS_ON. The peer and its
// video share the connection through a PcSlot, which Close empties: a video call after that fails
// with "peer connection is nil".
#pragma once

#include <memory>
#include <mutex>

#include "api/media_stream_interface.h"
#include "api/peer_connection_interface.h"
#include "p2p/video_track.h"

namespace p2p::rtc_runtime {

// The peer connection of a peer, until Close takes it.
struct PcSlot {
  rtc::scoped_refptr<webrtc::PeerConnectionInterface> Get() const {
    std::lock_guard lock(mu);
    return pc;
  }
  rtc::scoped_refptr<webrtc::PeerConnectionInterface> Take() {
    std::lock_guard lock(mu);
    return std::move(pc);
  }

  mutable std::mutex mu;  // never held across a call into the stack
  rtc::scoped_refptr<webrtc::PeerConnectionInterface> pc;
};

class RtcPeerVideo final : public PeerVideo {
 public:
  explicit RtcPeerVideo(std::shared_ptr<PcSlot> slot);
  ~RtcPeerVideo() override;

  base::Result<std::shared_ptr<VideoTrackSender>> AddTrack(
      const VideoTrackOptions& options) override;
  base::Result<std::string> CreateOffer() override;
  base::Status ApplyAnswer(const std::string& sdp) override;
  base::Status Rollback() override;
  base::Result<std::string> AnswerOffer(const std::string& sdp) override;
  void SetSink(VideoSink sink) override;

  // The observer's OnTrack, on the stack's signaling thread: a remote video track to show.
  void OnRemoteTrack(rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> track);

 private:
  class Sink;
  class Sender;

  const std::shared_ptr<PcSlot> slot_;
  const std::unique_ptr<Sink> sink_;
  std::mutex mu_;  // guards sender_ and codec_; never held across a call into the stack
  std::shared_ptr<Sender> sender_;
};

}  // namespace p2p::rtc_runtime
