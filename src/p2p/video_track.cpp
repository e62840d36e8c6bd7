/*
 * Maps VideoCodec to the SDP name and back.
 */
#include "p2p/video_track.h"

#include "base/utf8.h"

namespace p2p {

std::string_view VideoCodecName(VideoCodec c) {
  // Any value other than VP9 is named VP8.
  return c == VideoCodec::VP9 ? "VP9" : "VP8";
}

std::optional<VideoCodec> ParseVideoCodec(std::string_view name) {
  // Lower-cased first, so "VP9", "vp9" and "Vp9" all match.
  std::string lower = base::ToLowerASCII(name);
  if (lower == "vp8") return VideoCodec::VP8;
  if (lower == "vp9") return VideoCodec::VP9;
  return std::nullopt;
}

}  // namespace p2p
