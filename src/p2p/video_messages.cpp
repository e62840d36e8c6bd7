/*
 * Builds and parses the three JSON extension messages that negotiate the video track. Parsing
 * dispatches on "ext". An offer reads and parses its codec, then shares the SDP check with the
 * answer. A failure reads only its reason and returns before the SDP check.
 */
#include "p2p/video_messages.h"

#include "base/remote_text.h"
#include "base/utf8.h"

namespace p2p {
namespace {

// Advances one UTF-8 rune at a time using DecodeRune's size, and stops before the rune that would
// pass max. For "x" plus 150 two-byte letters with max 200: 1 + 2 × 99 = 199 bytes.
std::string_view CutToBytes(std::string_view s, size_t max) {
  size_t end = 0;
  while (end < s.size()) {
    size_t next = end + size_t(base::DecodeRune(s.substr(end)).size);
    if (next > max) break;
    end = next;
  }
  return s.substr(0, end);
}

// Checked in this order: Get's own error for a member of the wrong kind, then empty, then over
// kMaxVideoSDPBytes. The error names the size and the limit.
base::Result<std::string> SDPMember(const base::json::ObjectReader& r) {
  std::string sdp;
  if (auto st = r.Get("sdp", sdp); !st) return base::Fail(st.error());
  if (sdp.empty()) return base::Fail("video message without an SDP");
  if (sdp.size() > kMaxVideoSDPBytes) {
    return base::Failf("video message with an SDP of {} bytes (at most {})", sdp.size(),
                       kMaxVideoSDPBytes);
  }
  return sdp;
}

}  // namespace

base::json::Value BuildVideoOffer(VideoCodec codec, const std::string& sdp) {
  base::json::Value v = base::json::Value::object();
  v["ext"] = kExtVideoOffer;
  v["codec"] = VideoCodecName(codec);
  v["sdp"] = sdp;
  return v;
}

base::json::Value BuildVideoAnswer(const std::string& sdp) {
  base::json::Value v = base::json::Value::object();
  v["ext"] = kExtVideoAnswer;
  v["sdp"] = sdp;
  return v;
}

base::json::Value BuildVideoFailed(std::string_view reason) {
  base::json::Value v = base::json::Value::object();
  v["ext"] = kExtVideoFailed;
  // Cut before being stored, so the sent message never carries more than kMaxVideoReasonBytes of
  // reason.
  v["reason"] = std::string(CutToBytes(reason, kMaxVideoReasonBytes));
  return v;
}

base::Result<VideoMessage> ParseVideoMessage(const base::json::Value& v) {
  // Fails for anything that is not a JSON object, such as an array.
  auto r = base::json::ObjectReader::Open(v, "p2p.VideoMessage");
  if (!r) return base::Fail(r.error());
  std::string ext;
  if (auto st = r->Get("ext", ext); !st) return base::Fail(st.error());
  VideoMessage m;
  if (ext == kExtVideoOffer) {
    m.kind = VideoMessage::Kind::Offer;
    std::string codec;
    if (auto st = r->Get("codec", codec); !st) return base::Fail(st.error());
    // Codec names match in any letter case.
    auto parsed = ParseVideoCodec(codec);
    if (!parsed)
      return base::Failf("video offer with an unknown codec {}", base::QuoteRemote(codec));
    m.codec = *parsed;
  } else if (ext == kExtVideoAnswer) {
    m.kind = VideoMessage::Kind::Answer;
  } else if (ext == kExtVideoFailed) {
    m.kind = VideoMessage::Kind::Failed;
    if (auto st = r->Get("reason", m.reason); !st) return base::Fail(st.error());
    return m;
  } else {
    return base::Failf("not a video message: {}", base::QuoteRemote(ext));
  }
  auto sdp = SDPMember(*r);
  if (!sdp) return base::Fail(sdp.error());
  m.sdp = std::move(*sdp);
  return m;
}

}  // namespace p2p
