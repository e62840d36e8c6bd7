// The video track between two copies of the program, as the rest of the program sees it: the
// host's screen as a WebRTC video track on the connection's existing peer connection, added after
// the connection is up and negotiated again over the connection's own extension messages (never
// over signaling, so the signaling offer and answer stay free of media lines).
//
// The host adds a send-only track (AddTrack), makes an offer (CreateOffer), sends it to the viewer
// as an extension message and applies the viewer's answer (ApplyAnswer), which also sets the
// track's sending parameters. The viewer applies the offer and answers it (AnswerOffer); its
// decoded pictures reach the sink given to SetSink. An offer that gets no answer is taken back
// with Rollback. Nothing here ends the connection: a failure is a returned error, and the data
// channel goes on as before.
//
// Threads: PeerVideo's methods wait for the WebRTC stack, so they are called from the program's
// own queues, never from a stack callback. A VideoTrackSender is fed from one queue at a time. The
// sink runs on the stack's decoding thread, one picture at a time, and must not block.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "screen/image.h"

namespace p2p {

// VP8 by default; VP9 (one spatial and one temporal layer) as the quality choice. H.264 is never
// offered: its encoder here keeps text blurred.
enum class VideoCodec { VP8, VP9 };

// "VP8", "VP9": the codec names of SDP and of the extension messages.
std::string_view VideoCodecName(VideoCodec c);
// The codec of a name in any letter case; nothing for any other name.
std::optional<VideoCodec> ParseVideoCodec(std::string_view name);

struct VideoTrackOptions {
  VideoCodec codec = VideoCodec::VP8;
  // Pictures wider than this are scaled down (aspect ratio kept) before encoding.
  int maxWidth = 1920;
};

// Feeds pictures into the host's track. PushFrame converts the picture to the encoder's format
// (scaled to the track's maximum width) and hands it on; a picture pushed while the encoder asks
// for fewer frames is dropped by the track, and PushFrame then returns false, so the caller
// offers that change again instead of taking it as sent. After Stop nothing more is encoded or
// sent on the track (the media line stays, idle); later pushes do nothing and return false.
// The first picture the track takes goes at half its size (a small first key frame reaches the
// viewer sooner); the caller pushes or repeats a picture on its next pass, so the full-size
// picture follows even on a still screen.
class VideoTrackSender {
 public:
  virtual ~VideoTrackSender() = default;
  virtual bool PushFrame(const screen::RGBAImage& picture) = 0;
  // Pushes the last picture again (a still screen still sends a frame now and then, so the
  // viewer can tell a still screen from a broken track). Nothing before the first push.
  virtual void RepeatLastFrame() = 0;
  virtual void Stop() = 0;
};

// A decoded picture of the remote track, converted to RGBA.
using VideoSink = std::function<void(screen::RGBAImage picture)>;

class PeerVideo {
 public:
  virtual ~PeerVideo() = default;

  // The host: adds a send-only video track for the screen, offering only `options.codec`.
  virtual base::Result<std::shared_ptr<VideoTrackSender>> AddTrack(
      const VideoTrackOptions& options) = 0;
  // The host: an offer for the connection as it is now (with the track), set as the local
  // description.
  virtual base::Result<std::string> CreateOffer() = 0;
  // The host: applies the viewer's answer, then the track's sending parameters (the resolution is
  // kept and the frame rate lowered first under load; the bitrate limits; VP9's single layer).
  virtual base::Status ApplyAnswer(const std::string& sdp) = 0;
  // The host: takes back an offer that was not answered; the connection stays as it was.
  virtual base::Status Rollback() = 0;

  // The viewer: applies the host's offer and returns the answer, set as the local description.
  virtual base::Result<std::string> AnswerOffer(const std::string& sdp) = 0;
  // The viewer: where decoded pictures go; an empty function detaches. Takes effect for the
  // track that arrives later as well.
  virtual void SetSink(VideoSink sink) = 0;
};

}  // namespace p2p
