// The extension messages that negotiate the video track between two copies (video_track.h):
//   {"ext":"video-offer","codec":"VP8","sdp":"..."}   host → viewer: the connection with the track
//   {"ext":"video-answer","sdp":"..."}                viewer → host: the answer to it
//   {"ext":"video-failed","reason":"..."}             either way: back to pictures on the channel
// Both sides name the feature "video" in their hello when their setting allows it; the host
// offers only after both did.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "p2p/video_track.h"

namespace p2p {

inline constexpr std::string_view kVideoFeature = "video";
inline constexpr std::string_view kExtVideoOffer = "video-offer";
inline constexpr std::string_view kExtVideoAnswer = "video-answer";
inline constexpr std::string_view kExtVideoFailed = "video-failed";

// The largest SDP accepted from the other side; a real one is a few kilobytes.
inline constexpr size_t kMaxVideoSDPBytes = 64 * 1024;
// Reasons are cut to this many bytes when sent.
inline constexpr size_t kMaxVideoReasonBytes = 200;

struct VideoMessage {
  enum class Kind { Offer, Answer, Failed };
  Kind kind = Kind::Failed;
  VideoCodec codec = VideoCodec::VP8;  // Offer
  std::string sdp;                     // Offer, Answer
  std::string reason;                  // Failed
};

base::json::Value BuildVideoOffer(VideoCodec codec, const std::string& sdp);
base::json::Value BuildVideoAnswer(const std::string& sdp);
// `reason` is cut (on a character boundary) to kMaxVideoReasonBytes.
base::json::Value BuildVideoFailed(std::string_view reason);

// One of the three messages. Errors: another "ext" type, a member missing or of the wrong kind,
// an unknown codec, an empty SDP or one over kMaxVideoSDPBytes. A failure's reason may be absent.
base::Result<VideoMessage> ParseVideoMessage(const base::json::Value& v);

}  // namespace p2p
