#include "p2p/rtc_video.h"

#include <atomic>
#include <cctype>

#include "api/rtp_parameters.h"
#include "api/rtp_transceiver_interface.h"
#include "api/video/i420_buffer.h"
#include "api/video/video_frame.h"
#include "common_video/include/video_frame_buffer_pool.h"
#include "libyuv/convert.h"
#include "libyuv/convert_argb.h"
#include "media/base/adapted_video_track_source.h"
#include "p2p/peer_states.h"
#include "p2p/rtc_runtime.h"
#include "p2p/rtc_sdp.h"
#include "rtc_base/time_utils.h"

namespace p2p::rtc_runtime {
namespace {

using PC = webrtc::PeerConnectionInterface;

// The screen as a track source: the pictures the host's stream pushes, thinned out to what the
// encoder asks for (with the resolution kept, a loaded encoder asks for fewer frames).
class ScreenSource : public rtc::AdaptedVideoTrackSource {
 public:
  bool is_screencast() const override { return true; }
  absl::optional<bool> needs_denoising() const override { return false; }
  SourceState state() const override { return kLive; }
  bool remote() const override { return false; }

  // Any thread; one picture at a time. False when the picture was thinned out.
  bool Deliver(const rtc::scoped_refptr<webrtc::I420BufferInterface>& picture, int64_t time_us) {
    int w = picture->width(), h = picture->height();
    int out_w = 0, out_h = 0, crop_w = 0, crop_h = 0, crop_x = 0, crop_y = 0;
    if (!AdaptFrame(w, h, time_us, &out_w, &out_h, &crop_w, &crop_h, &crop_x, &crop_y)) {
      return false;
    }
    rtc::scoped_refptr<webrtc::VideoFrameBuffer> buffer = picture;
    if (out_w != w || out_h != h) {
      auto scaled = webrtc::I420Buffer::Create(out_w, out_h);
      scaled->CropAndScaleFrom(*picture, crop_x, crop_y, crop_w, crop_h);
      buffer = scaled;
    }
    OnFrame(webrtc::VideoFrame::Builder()
                .set_video_frame_buffer(buffer)
                .set_timestamp_us(time_us)
                .set_rotation(webrtc::kVideoRotation_0)
                .build());
    return true;
  }
};

bool SameName(const std::string& a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The sender capabilities of `codec` (VP9 in profile 0 only) followed by the retransmission
// format; empty when the codec is not there.
std::vector<webrtc::RtpCodecCapability> CodecPreferences(VideoCodec codec) {
  auto caps = Runtime::Get().factory()->GetRtpSenderCapabilities(cricket::MEDIA_TYPE_VIDEO);
  std::vector<webrtc::RtpCodecCapability> chosen, rtx;
  for (const auto& c : caps.codecs) {
    if (SameName(c.name, "rtx")) {
      rtx.push_back(c);
      continue;
    }
    if (!SameName(c.name, VideoCodecName(codec))) continue;
    auto profile = c.parameters.find("profile-id");
    if (codec == VideoCodec::VP9 && profile != c.parameters.end() && profile->second != "0") {
      continue;
    }
    chosen.push_back(c);
  }
  if (chosen.empty()) return chosen;
  chosen.insert(chosen.end(), rtx.begin(), rtx.end());
  return chosen;
}

base::Status RollbackRemote(PC* pc) {
  auto desc = webrtc::CreateSessionDescription(webrtc::SdpType::kRollback, "");
  auto set = rtc::make_ref_counted<SetRemoteObserver>();
  auto future = set->Future();
  pc->SetRemoteDescription(std::move(desc), set);
  return AwaitStatus(std::move(future), "SetRemoteDescription");
}

base::Status WrongState(PC* pc, std::string_view expected) {
  return base::Failf("video: signaling state {} (expected {})",
                     StateName(FromStack(pc->signaling_state())), expected);
}

}  // namespace

// Decoded pictures of the remote track, converted to RGBA for the program's sink.
class RtcPeerVideo::Sink : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
 public:
  void Set(VideoSink fn) {
    std::lock_guard lock(mu_);
    fn_ = std::move(fn);
  }

  // The stack's decoding thread.
  void OnFrame(const webrtc::VideoFrame& frame) override {
    {
      std::lock_guard lock(mu_);
      if (!fn_) return;
    }
    rtc::scoped_refptr<webrtc::I420BufferInterface> yuv = frame.video_frame_buffer()->ToI420();
    if (!yuv) return;
    int w = yuv->width(), h = yuv->height();
    auto img = screen::RGBAImage::ForOverwrite(screen::Rect{0, 0, w, h});
    // libyuv's "ABGR" is R, G, B, A in memory.
    libyuv::I420ToABGR(yuv->DataY(), yuv->StrideY(), yuv->DataU(), yuv->StrideU(), yuv->DataV(),
                       yuv->StrideV(), img.PixAt(0, 0), img.stride(), w, h);
    // Held during the call: once Set(nullptr) has returned, no picture reaches the old sink.
    std::lock_guard lock(mu_);
    if (fn_) fn_(std::move(img));
  }

 private:
  std::mutex mu_;
  VideoSink fn_;
};

// The screen's track on the host: pictures in, converted to I420 (and scaled to the maximum
// width) on the pushing queue.
class RtcPeerVideo::Sender final : public VideoTrackSender {
 public:
  Sender(VideoTrackOptions options, rtc::scoped_refptr<ScreenSource> source,
         rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver)
      : options_(options), source_(std::move(source)), transceiver_(std::move(transceiver)) {}

  bool PushFrame(const screen::RGBAImage& picture) override {
    if (stopped_ || picture.Empty()) return false;
    int w = picture.Width(), h = picture.Height();
    auto full = pool_.CreateI420Buffer(w, h);
    libyuv::ABGRToI420(picture.Row(picture.rect().y0), picture.stride(), full->MutableDataY(),
                       full->StrideY(), full->MutableDataU(), full->StrideU(), full->MutableDataV(),
                       full->StrideV(), w, h);
    rtc::scoped_refptr<webrtc::I420BufferInterface> out = full;
    if (options_.maxWidth > 0 && w > options_.maxWidth) {
      int sw = options_.maxWidth;
      int sh = std::max(1, int(int64_t(h) * sw / w));
      auto scaled = pool_.CreateI420Buffer(sw, sh);
      scaled->ScaleFrom(*full);
      out = scaled;
    }
    {
      std::lock_guard lock(mu_);
      last_ = out;
    }
    rtc::scoped_refptr<webrtc::I420BufferInterface> send = out;
    if (!first_taken_) {
      // The track's first key frame at half the size: a whole 1080p desktop makes a key frame of
      // ~130 KB, which takes most of a second on a 4 Mbit/s link at the start of the bandwidth
      // estimate; a quarter of the pixels shows the screen a few hundred ms sooner. The next
      // picture, pushed or repeated, goes at full size.
      auto half = pool_.CreateI420Buffer(std::max(2, out->width() / 2),
                                         std::max(2, out->height() / 2));
      half->ScaleFrom(*out);
      send = half;
    }
    bool taken = source_->Deliver(send, rtc::TimeMicros());
    if (taken) first_taken_ = true;
    return taken;
  }

  void RepeatLastFrame() override {
    rtc::scoped_refptr<webrtc::I420BufferInterface> last;
    {
      std::lock_guard lock(mu_);
      last = last_;
    }
    if (!stopped_ && last) source_->Deliver(last, rtc::TimeMicros());
  }

  void Stop() override {
    if (stopped_.exchange(true)) return;
    // Without a track the sender encodes and sends nothing; the media line stays as negotiated.
    transceiver_->sender()->SetTrack(nullptr);
    std::lock_guard lock(mu_);
    last_ = nullptr;
  }

  // After the answer: keep the resolution and lower the frame rate under load, let the bitrate
  // rise well above the stack's default cap for the size (2.5 Mbit/s for 1080p), and give VP9 one
  // spatial and one temporal layer (its screen-content layers fall to ~5 frames per second).
  base::Status ApplyParameters(const VideoTuning& tuning) {
    auto sender = transceiver_->sender();
    webrtc::RtpParameters p = sender->GetParameters();
    if (p.encodings.empty()) return base::Fail("video: the sender has no encoding");
    p.degradation_preference = webrtc::DegradationPreference::MAINTAIN_RESOLUTION;
    webrtc::RtpEncodingParameters& e = p.encodings[0];
    e.max_bitrate_bps = tuning.maxBitrateBps;
    e.max_framerate = tuning.maxFramerate;
    if (options_.codec == VideoCodec::VP9) e.scalability_mode = "L1T1";
    return FromRTCError(sender->SetParameters(p));
  }

 private:
  const VideoTrackOptions options_;
  const rtc::scoped_refptr<ScreenSource> source_;
  const rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver_;
  webrtc::VideoFrameBufferPool pool_;  // the pushing queue's only
  bool first_taken_ = false;           // the pushing queue's only
  std::atomic<bool> stopped_{false};
  std::mutex mu_;  // guards last_
  rtc::scoped_refptr<webrtc::I420BufferInterface> last_;
};

RtcPeerVideo::RtcPeerVideo(std::shared_ptr<PcSlot> slot)
    : slot_(std::move(slot)), sink_(std::make_unique<Sink>()) {}

RtcPeerVideo::~RtcPeerVideo() = default;

base::Result<std::shared_ptr<VideoTrackSender>> RtcPeerVideo::AddTrack(
    const VideoTrackOptions& options) {
  auto pc = slot_->Get();
  if (!pc) return base::Fail("peer connection is nil");
  {
    std::lock_guard lock(mu_);
    if (sender_) return base::Fail("video: the connection has a track already");
  }
  auto prefs = CodecPreferences(options.codec);
  if (prefs.empty()) return base::Failf("video: no {} encoder", VideoCodecName(options.codec));
  auto source = rtc::make_ref_counted<ScreenSource>();
  auto track = Runtime::Get().factory()->CreateVideoTrack("screen", source.get());
  // Sharp text before smooth motion: the encoder keeps quantisation low and drops frames instead.
  track->set_content_hint(webrtc::VideoTrackInterface::ContentHint::kText);
  webrtc::RtpTransceiverInit init;
  init.direction = webrtc::RtpTransceiverDirection::kSendOnly;
  init.stream_ids = {"screen"};
  auto transceiver = pc->AddTransceiver(track, init);
  if (!transceiver.ok()) return base::Fail(transceiver.error().message());
  if (auto set = transceiver.value()->SetCodecPreferences(prefs); !set.ok()) {
    return base::Fail(set.message());
  }
  auto sender = std::make_shared<Sender>(options, source, transceiver.value());
  std::lock_guard lock(mu_);
  sender_ = sender;
  return std::shared_ptr<VideoTrackSender>(sender);
}

base::Result<std::string> RtcPeerVideo::CreateOffer() {
  auto pc = slot_->Get();
  if (!pc) return base::Fail("peer connection is nil");
  if (pc->signaling_state() != PC::kStable)
    return base::Fail(WrongState(pc.get(), "stable").error());
  return CreateAndSetLocal(pc.get(), true);
}

base::Status RtcPeerVideo::ApplyAnswer(const std::string& sdp) {
  auto pc = slot_->Get();
  if (!pc) return base::Fail("peer connection is nil");
  if (pc->signaling_state() != PC::kHaveLocalOffer) {
    return WrongState(pc.get(), "have-local-offer");
  }
  if (auto ok = SetRemote(pc.get(), webrtc::SdpType::kAnswer, sdp); !ok) return ok;
  std::shared_ptr<Sender> sender;
  {
    std::lock_guard lock(mu_);
    sender = sender_;
  }
  VideoTuning tuning = Runtime::Get().Tuning();
  if (sender) {
    if (auto ok = sender->ApplyParameters(tuning); !ok) return ok;
  }
  webrtc::BitrateSettings bitrate;
  bitrate.min_bitrate_bps = tuning.minBitrateBps;
  bitrate.start_bitrate_bps = tuning.startBitrateBps;
  bitrate.max_bitrate_bps = tuning.maxBitrateBps;
  return FromRTCError(pc->SetBitrate(bitrate));
}

base::Status RtcPeerVideo::Rollback() {
  auto pc = slot_->Get();
  if (!pc) return base::Fail("peer connection is nil");
  std::shared_ptr<Sender> sender;
  {
    std::lock_guard lock(mu_);
    sender = sender_;
  }
  if (sender) sender->Stop();
  if (pc->signaling_state() != PC::kHaveLocalOffer) return {};
  return RollbackLocal(pc.get());
}

base::Result<std::string> RtcPeerVideo::AnswerOffer(const std::string& sdp) {
  auto pc = slot_->Get();
  if (!pc) return base::Fail("peer connection is nil");
  if (pc->signaling_state() != PC::kStable)
    return base::Fail(WrongState(pc.get(), "stable").error());
  if (auto ok = SetRemote(pc.get(), webrtc::SdpType::kOffer, sdp); !ok)
    return base::Fail(ok.error());
  auto answer = CreateAndSetLocal(pc.get(), false);
  // An offer that cannot be answered is taken back, so the connection stays as it was.
  if (!answer) (void)RollbackRemote(pc.get());
  return answer;
}

void RtcPeerVideo::SetSink(VideoSink sink) {
  sink_->Set(std::move(sink));
}

void RtcPeerVideo::OnRemoteTrack(rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> track) {
  if (track->kind() != webrtc::MediaStreamTrackInterface::kVideoKind) return;
  static_cast<webrtc::VideoTrackInterface*>(track.get())
      ->AddOrUpdateSink(sink_.get(), rtc::VideoSinkWants());
}

}  // namespace p2p::rtc_runtime
