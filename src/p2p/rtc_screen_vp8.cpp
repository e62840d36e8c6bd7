#include "p2p/rtc_screen_vp8.h"

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "absl/strings/match.h"
#include "api/video/encoded_image.h"
#include "api/video/i420_buffer.h"
#include "api/video/video_frame.h"
#include "api/video_codecs/builtin_video_encoder_factory.h"
#include "fmt/format.h"
#include "modules/video_coding/codecs/interface/common_constants.h"
#include "modules/video_coding/include/video_codec_interface.h"
#include "modules/video_coding/include/video_error_codes.h"
#include "rtc_base/time_utils.h"

namespace p2p::rtc_runtime {
namespace {

// libvpx's real-time speed (negative: real-time mode); the library's own encoder uses -6 on
// desktops. Only the active macroblocks pay for it.
constexpr int kCpuUsed = -6;
// A macroblock stays active for this many frames after it changed: the encoder refines what the
// first frame after a change coded coarsely.
constexpr uint8_t kActiveAfter = 3;
constexpr int kMb = 16;

// The trace's clock: the steady clock in nanoseconds, as the host's picture trace has it.
int64_t TraceNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class ScreenVp8Encoder final : public webrtc::VideoEncoder {
 public:
  ~ScreenVp8Encoder() override { Release(); }

  int InitEncode(const webrtc::VideoCodec* codec, const Settings& settings) override {
    if (codec == nullptr || codec->width < 1 || codec->height < 1 || codec->maxFramerate < 1 ||
        settings.number_of_cores < 1) {
      return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
    }
    Release();
    codec_ = *codec;
    cores_ = settings.number_of_cores;
    framerate_ = codec->maxFramerate;
    return Open(codec->width, codec->height, codec->startBitrate);
  }

  int32_t RegisterEncodeCompleteCallback(webrtc::EncodedImageCallback* callback) override {
    callback_ = callback;
    return WEBRTC_VIDEO_CODEC_OK;
  }

  int32_t Release() override {
    if (open_) vpx_codec_destroy(&enc_);
    open_ = false;
    prev_y_.clear();
    return WEBRTC_VIDEO_CODEC_OK;
  }

  int32_t Encode(const webrtc::VideoFrame& frame,
                 const std::vector<webrtc::VideoFrameType>* frame_types) override {
    if (!open_ || callback_ == nullptr) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
    if (paused_) return WEBRTC_VIDEO_CODEC_OK;  // no rate for the stream: nothing is sent
    rtc::scoped_refptr<webrtc::I420BufferInterface> in = frame.video_frame_buffer()->ToI420();
    if (!in) return WEBRTC_VIDEO_CODEC_ENCODER_FAILURE;
    if (in->width() != int(cfg_.g_w) || in->height() != int(cfg_.g_h)) {
      // A new screen size: the encoder starts again at the current rate, with a key frame.
      unsigned rate = cfg_.rc_target_bitrate;
      Release();
      if (int r = Open(in->width(), in->height(), rate); r != WEBRTC_VIDEO_CODEC_OK) return r;
    }
    bool key = prev_y_.empty();
    if (frame_types != nullptr) {
      for (auto t : *frame_types) key = key || t == webrtc::VideoFrameType::kVideoFrameKey;
    }

    // Wrapped around the picture's own planes: with storage given, libvpx allocates nothing.
    vpx_image_t img;
    vpx_img_wrap(&img, VPX_IMG_FMT_I420, in->width(), in->height(), 1,
                 const_cast<uint8_t*>(in->DataY()));
    img.planes[VPX_PLANE_Y] = const_cast<uint8_t*>(in->DataY());
    img.planes[VPX_PLANE_U] = const_cast<uint8_t*>(in->DataU());
    img.planes[VPX_PLANE_V] = const_cast<uint8_t*>(in->DataV());
    img.stride[VPX_PLANE_Y] = in->StrideY();
    img.stride[VPX_PLANE_U] = in->StrideU();
    img.stride[VPX_PLANE_V] = in->StrideV();

    const bool mapped = !key && MarkChanges(*in);
    vpx_active_map_t map{mapped ? active_.data() : nullptr, unsigned(mb_rows_), unsigned(mb_cols_)};
    vpx_codec_control(&enc_, VP8E_SET_ACTIVEMAP, &map);

    const uint32_t duration = 90000 / std::max(1u, framerate_);
    const int64_t start_us = rtc::TimeMicros();
    if (vpx_codec_encode(&enc_, &img, pts_, duration, key ? VPX_EFLAG_FORCE_KF : 0,
                         VPX_DL_REALTIME) != VPX_CODEC_OK) {
      return WEBRTC_VIDEO_CODEC_ERROR;
    }
    pts_ += duration;
    out_.clear();
    bool is_key = false;
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&enc_, &iter)) {
      if (pkt->kind != VPX_CODEC_CX_FRAME_PKT) continue;
      const auto* data = static_cast<const uint8_t*>(pkt->data.frame.buf);
      out_.insert(out_.end(), data, data + pkt->data.frame.sz);
      is_key = is_key || (pkt->data.frame.flags & VPX_FRAME_IS_KEY) != 0;
    }
    if (out_.empty()) {
      // Dropped by the rate control (libvpx drops delta frames only: a key frame forced on it
      // comes out even at a rate far below its size). The next picture is compared with the last
      // one encoded, which is what the viewer has.
      if (trace_) trace_(fmt::format("dropped {}", TraceNow()));
      callback_->OnDroppedFrame(webrtc::EncodedImageCallback::DropReason::kDroppedByEncoder);
      return WEBRTC_VIDEO_CODEC_OK;
    }
    Remember(*in);

    webrtc::EncodedImage image;
    image.SetEncodedData(webrtc::EncodedImageBuffer::Create(out_.data(), out_.size()));
    image._frameType =
        is_key ? webrtc::VideoFrameType::kVideoFrameKey : webrtc::VideoFrameType::kVideoFrameDelta;
    image._encodedWidth = cfg_.g_w;
    image._encodedHeight = cfg_.g_h;
    image.SetTimestamp(frame.timestamp());
    image.ntp_time_ms_ = frame.ntp_time_ms();
    image.capture_time_ms_ = frame.render_time_ms();
    image.rotation_ = frame.rotation();
    image.content_type_ = codec_.mode == webrtc::VideoCodecMode::kScreensharing
                              ? webrtc::VideoContentType::SCREENSHARE
                              : webrtc::VideoContentType::UNSPECIFIED;
    image.SetColorSpace(frame.color_space());
    const int64_t end_us = rtc::TimeMicros();
    image.SetEncodeTime(start_us / 1000, end_us / 1000);
    int qp = -1;
    if (vpx_codec_control(&enc_, VP8E_GET_LAST_QUANTIZER_64, &qp) == VPX_CODEC_OK) image.qp_ = qp;
    if (trace_) {
      trace_(fmt::format("encoded {} {} {} {} {}", TraceNow(), out_.size(), is_key ? 1 : 0,
                         end_us - start_us, qp));
    }

    webrtc::CodecSpecificInfo info;
    info.codecType = webrtc::kVideoCodecVP8;
    info.codecSpecific.VP8.nonReference = false;
    info.codecSpecific.VP8.temporalIdx = webrtc::kNoTemporalIdx;
    info.codecSpecific.VP8.layerSync = false;
    info.codecSpecific.VP8.keyIdx = webrtc::kNoKeyIdx;
    auto result = callback_->OnEncodedImage(image, &info);
    if (result.error != webrtc::EncodedImageCallback::Result::OK) return WEBRTC_VIDEO_CODEC_ERROR;
    return WEBRTC_VIDEO_CODEC_OK;
  }

  void SetRates(const RateControlParameters& parameters) override {
    if (!open_) return;
    const uint32_t bps = parameters.bitrate.get_sum_bps();
    if (trace_)
      trace_(fmt::format("rates {} {} {:.1f}", TraceNow(), bps, parameters.framerate_fps));
    paused_ = bps == 0;
    if (paused_) return;
    if (parameters.framerate_fps >= 1) framerate_ = unsigned(parameters.framerate_fps + 0.5);
    cfg_.rc_target_bitrate = std::max(1u, bps / 1000);
    vpx_codec_enc_config_set(&enc_, &cfg_);
    vpx_codec_control(&enc_, VP8E_SET_MAX_INTRA_BITRATE_PCT, MaxIntraPercent());
  }

  EncoderInfo GetEncoderInfo() const override {
    EncoderInfo info;
    info.supports_native_handle = false;
    info.implementation_name = "libvpx (screen)";
    info.has_trusted_rate_controller = false;
    info.is_hardware_accelerated = false;
    info.supports_simulcast = false;
    info.scaling_settings = ScalingSettings::kOff;
    info.preferred_pixel_formats = {webrtc::VideoFrameBuffer::Type::kI420};
    return info;
  }

 private:
  int Open(int width, int height, unsigned kbps) {
    if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg_, 0) != VPX_CODEC_OK) {
      return WEBRTC_VIDEO_CODEC_ERROR;
    }
    cfg_.g_w = unsigned(width);
    cfg_.g_h = unsigned(height);
    cfg_.g_timebase = {1, 90000};
    cfg_.g_lag_in_frames = 0;
    cfg_.g_error_resilient = 0;
    cfg_.g_threads = Threads(width, height);
    cfg_.rc_end_usage = VPX_CBR;
    cfg_.rc_target_bitrate = std::max(1u, kbps);
    cfg_.rc_min_quantizer = 2;
    cfg_.rc_max_quantizer = codec_.qpMax > 0 ? std::min(63u, codec_.qpMax) : 56;
    cfg_.rc_undershoot_pct = 100;
    cfg_.rc_overshoot_pct = 15;
    cfg_.rc_buf_initial_sz = 500;
    cfg_.rc_buf_optimal_sz = 600;
    cfg_.rc_buf_sz = 1000;
    cfg_.rc_resize_allowed = 0;
    cfg_.rc_dropframe_thresh = codec_.GetFrameDropEnabled() ? 30 : 0;
    cfg_.kf_mode = VPX_KF_AUTO;
    cfg_.kf_max_dist = 3000;
    if (vpx_codec_enc_init(&enc_, vpx_codec_vp8_cx(), &cfg_, 0) != VPX_CODEC_OK) {
      return WEBRTC_VIDEO_CODEC_ERROR;
    }
    open_ = true;
    const bool screen = codec_.mode == webrtc::VideoCodecMode::kScreensharing;
    vpx_codec_control(&enc_, VP8E_SET_CPUUSED, kCpuUsed);
    vpx_codec_control(&enc_, VP8E_SET_NOISE_SENSITIVITY, 0);
    vpx_codec_control(&enc_, VP8E_SET_STATIC_THRESHOLD, 1);
    vpx_codec_control(&enc_, VP8E_SET_TOKEN_PARTITIONS, VP8_ONE_TOKENPARTITION);
    // Screen-content tools, without the mode that drops a frame which overshoots and sets the
    // quantiser to its maximum: after a switch to heavy content that mode stalled the picture
    // for seconds in 2 of 6 runs on an 8 Mbit/s link (the viewer fell back to pictures on the
    // channel once), and this one in none of 3.
    vpx_codec_control(&enc_, VP8E_SET_SCREEN_CONTENT_MODE, screen ? 1 : 0);
    vpx_codec_control(&enc_, VP8E_SET_MAX_INTRA_BITRATE_PCT, MaxIntraPercent());
    mb_cols_ = (width + kMb - 1) / kMb;
    mb_rows_ = (height + kMb - 1) / kMb;
    active_.assign(size_t(mb_cols_) * size_t(mb_rows_), 1);
    age_.assign(active_.size(), kActiveAfter);
    pts_ = 0;
    return WEBRTC_VIDEO_CODEC_OK;
  }

  unsigned Threads(int width, int height) const {
    const int pixels = width * height;
    if (pixels > 1280 * 960 && cores_ >= 6) return 3;
    if (pixels > 640 * 480 && cores_ >= 3) return 2;
    return 1;
  }

  // A key frame may take this share of the frame's budget (percent): half the optimal buffer.
  unsigned MaxIntraPercent() const {
    return std::max(300u, unsigned(cfg_.rc_buf_optimal_sz * 0.5 * framerate_ / 10));
  }

  // Compares the picture with the last one macroblock by macroblock and fills the active map.
  // False when nothing changed: the whole picture is then encoded (a refinement of a still
  // screen).
  bool MarkChanges(const webrtc::I420BufferInterface& in) {
    if (prev_y_.empty()) return false;
    const int w = in.width(), h = in.height();
    const int cw = in.ChromaWidth(), ch = in.ChromaHeight();
    bool any = false;
    for (int r = 0; r < mb_rows_; ++r) {
      for (int c = 0; c < mb_cols_; ++c) {
        const int x0 = c * kMb, y0 = r * kMb;
        const int x1 = std::min(x0 + kMb, w), y1 = std::min(y0 + kMb, h);
        bool changed = false;
        for (int y = y0; y < y1 && !changed; ++y) {
          changed = std::memcmp(in.DataY() + ptrdiff_t(y) * in.StrideY() + x0,
                                prev_y_.data() + size_t(y) * size_t(w) + size_t(x0),
                                size_t(x1 - x0)) != 0;
        }
        const int cx0 = x0 / 2, cx1 = std::min((x1 + 1) / 2, cw);
        for (int y = y0 / 2; y < std::min((y1 + 1) / 2, ch) && !changed; ++y) {
          changed = std::memcmp(in.DataU() + ptrdiff_t(y) * in.StrideU() + cx0,
                                prev_u_.data() + size_t(y) * size_t(cw) + size_t(cx0),
                                size_t(cx1 - cx0)) != 0 ||
                    std::memcmp(in.DataV() + ptrdiff_t(y) * in.StrideV() + cx0,
                                prev_v_.data() + size_t(y) * size_t(cw) + size_t(cx0),
                                size_t(cx1 - cx0)) != 0;
        }
        uint8_t& age = age_[size_t(r) * size_t(mb_cols_) + size_t(c)];
        if (changed) {
          age = 0;
          any = true;
        } else if (age < kActiveAfter) {
          ++age;
        }
      }
    }
    if (!any) return false;
    for (size_t i = 0; i < active_.size(); ++i) active_[i] = age_[i] < kActiveAfter ? 1 : 0;
    return true;
  }

  void Remember(const webrtc::I420BufferInterface& in) {
    const int w = in.width(), h = in.height(), cw = in.ChromaWidth(), ch = in.ChromaHeight();
    auto copy = [](std::vector<uint8_t>& to, const uint8_t* from, int stride, int width,
                   int height) {
      to.resize(size_t(width) * size_t(height));
      for (int y = 0; y < height; ++y) {
        std::memcpy(to.data() + size_t(y) * size_t(width), from + ptrdiff_t(y) * stride,
                    size_t(width));
      }
    };
    copy(prev_y_, in.DataY(), in.StrideY(), w, h);
    copy(prev_u_, in.DataU(), in.StrideU(), cw, ch);
    copy(prev_v_, in.DataV(), in.StrideV(), cw, ch);
  }

  webrtc::VideoCodec codec_{};
  int cores_ = 1;
  unsigned framerate_ = 30;
  webrtc::EncodedImageCallback* callback_ = nullptr;
  vpx_codec_ctx_t enc_{};
  vpx_codec_enc_cfg_t cfg_{};
  bool open_ = false;
  bool paused_ = false;
  int64_t pts_ = 0;
  int mb_cols_ = 0, mb_rows_ = 0;
  std::vector<unsigned char> active_;  // 1: encode the macroblock
  std::vector<uint8_t> age_;           // frames since each macroblock last changed (capped)
  std::vector<uint8_t> prev_y_, prev_u_, prev_v_;  // the last picture, compact; empty: none
  std::vector<uint8_t> out_;
  const std::function<void(const std::string&)> trace_ = CurrentEncodeTrace();
};

class ScreenEncoderFactory final : public webrtc::VideoEncoderFactory {
 public:
  ScreenEncoderFactory() : real_(webrtc::CreateBuiltinVideoEncoderFactory()) {}
  std::vector<webrtc::SdpVideoFormat> GetSupportedFormats() const override {
    return real_->GetSupportedFormats();
  }
  std::unique_ptr<webrtc::VideoEncoder> CreateVideoEncoder(
      const webrtc::SdpVideoFormat& format) override {
    if (absl::EqualsIgnoreCase(format.name, "VP8")) return NewScreenVp8Encoder();
    return real_->CreateVideoEncoder(format);
  }

 private:
  const std::unique_ptr<webrtc::VideoEncoderFactory> real_;
};

}  // namespace

std::unique_ptr<webrtc::VideoEncoder> NewScreenVp8Encoder() {
  return std::make_unique<ScreenVp8Encoder>();
}

std::unique_ptr<webrtc::VideoEncoderFactory> NewScreenEncoderFactory() {
  return std::make_unique<ScreenEncoderFactory>();
}

}  // namespace p2p::rtc_runtime
