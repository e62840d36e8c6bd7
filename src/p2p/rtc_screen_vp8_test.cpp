// The screen encoder against libvpx's own decoder: every picture decodes to what went in, also
// where only a few macroblocks changed (the active map), at the partial macroblocks of the edges,
// after a repeat of a still picture, on request of a key frame and across a change of size.
#include "p2p/rtc_screen_vp8.h"

#include <gtest/gtest.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <cstdlib>
#include <vector>

#include "api/video/i420_buffer.h"
#include "api/video/video_bitrate_allocation.h"
#include "api/video/video_frame.h"
#include "api/video_codecs/video_codec.h"
#include "modules/video_coding/include/video_codec_interface.h"
#include "modules/video_coding/include/video_error_codes.h"

namespace p2p::rtc_runtime {
namespace {

struct Encoded {
  std::vector<uint8_t> bytes;
  bool key = false;
  int width = 0, height = 0;
};

class Collector : public webrtc::EncodedImageCallback {
 public:
  Result OnEncodedImage(const webrtc::EncodedImage& image,
                        const webrtc::CodecSpecificInfo* info) override {
    EXPECT_EQ(info != nullptr ? info->codecType : webrtc::kVideoCodecGeneric,
              webrtc::kVideoCodecVP8);
    frames.push_back({std::vector<uint8_t>(image.data(), image.data() + image.size()),
                      image._frameType == webrtc::VideoFrameType::kVideoFrameKey,
                      int(image._encodedWidth), int(image._encodedHeight)});
    return Result(Result::OK);
  }
  void OnDroppedFrame(DropReason) override { ++dropped; }

  std::vector<Encoded> frames;
  int dropped = 0;
};

// Text-like rows of dark strokes on a light ground, with a coloured band: detail in every
// macroblock, so a macroblock left out shows.
rtc::scoped_refptr<webrtc::I420Buffer> Desktop(int w, int h) {
  auto b = webrtc::I420Buffer::Create(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      b->MutableDataY()[y * b->StrideY() + x] =
          (y / 6) % 2 == 0 && (x * 7 + y * 3) % 11 < 4 ? 40 : 220;
    }
  }
  for (int y = 0; y < b->ChromaHeight(); ++y) {
    for (int x = 0; x < b->ChromaWidth(); ++x) {
      b->MutableDataU()[y * b->StrideU() + x] = uint8_t(x < b->ChromaWidth() / 2 ? 90 : 128);
      b->MutableDataV()[y * b->StrideV() + x] = uint8_t(y < b->ChromaHeight() / 2 ? 170 : 128);
    }
  }
  return b;
}

rtc::scoped_refptr<webrtc::I420Buffer> Copy(const webrtc::I420Buffer& from) {
  return webrtc::I420Buffer::Copy(from);
}

// Paints a flat luma square (x0, y0)-(x1, y1), clipped to the picture.
void Paint(webrtc::I420Buffer& b, int x0, int y0, int x1, int y1, uint8_t luma) {
  for (int y = y0; y < std::min(y1, b.height()); ++y) {
    for (int x = x0; x < std::min(x1, b.width()); ++x) b.MutableDataY()[y * b.StrideY() + x] = luma;
  }
}

// Decodes a stream frame by frame with libvpx.
class Decoder {
 public:
  Decoder() { EXPECT_EQ(vpx_codec_dec_init(&dec_, vpx_codec_vp8_dx(), nullptr, 0), VPX_CODEC_OK); }
  ~Decoder() { vpx_codec_destroy(&dec_); }
  // The mean absolute difference of the decoded luma from `want` inside the square, or over the
  // whole picture when the square is empty; -1 when nothing decoded or the size differs.
  double Decode(const Encoded& f, const webrtc::I420Buffer& want, int x0 = 0, int y0 = 0,
                int x1 = 0, int y1 = 0) {
    if (vpx_codec_decode(&dec_, f.bytes.data(), unsigned(f.bytes.size()), nullptr, 0) !=
        VPX_CODEC_OK) {
      return -1;
    }
    vpx_codec_iter_t it = nullptr;
    vpx_image_t* img = vpx_codec_get_frame(&dec_, &it);
    if (img == nullptr || int(img->d_w) != want.width() || int(img->d_h) != want.height())
      return -1;
    if (x1 <= x0) x0 = 0, y0 = 0, x1 = want.width(), y1 = want.height();
    double sum = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        sum += std::abs(int(img->planes[0][y * img->stride[0] + x]) -
                        int(want.DataY()[y * want.StrideY() + x]));
      }
    }
    return sum / double((x1 - x0) * (y1 - y0));
  }

 private:
  vpx_codec_ctx_t dec_{};
};

class ScreenVp8Test : public ::testing::Test {
 protected:
  // Not a multiple of 16 either way: the last column and row of macroblocks are partial.
  static constexpr int kW = 328, kH = 200;

  void SetUp() override {
    codec_.codecType = webrtc::kVideoCodecVP8;
    codec_.width = kW;
    codec_.height = kH;
    codec_.startBitrate = 3000;
    codec_.maxBitrate = 8000;
    codec_.maxFramerate = 30;
    codec_.qpMax = 56;
    codec_.mode = webrtc::VideoCodecMode::kScreensharing;
    codec_.SetFrameDropEnabled(false);
    ASSERT_EQ(
        encoder_->InitEncode(&codec_, webrtc::VideoEncoder::Settings(
                                          webrtc::VideoEncoder::Capabilities(false), 1, 1200)),
        WEBRTC_VIDEO_CODEC_OK);
    encoder_->RegisterEncodeCompleteCallback(&out_);
    webrtc::VideoBitrateAllocation rate;
    rate.SetBitrate(0, 0, 3'000'000);
    encoder_->SetRates(webrtc::VideoEncoder::RateControlParameters(rate, 30.0));
  }

  // Encodes one picture; the frame it made (the test fails when none).
  Encoded Encode(const rtc::scoped_refptr<webrtc::I420Buffer>& b, bool key = false) {
    std::vector<webrtc::VideoFrameType> types{key ? webrtc::VideoFrameType::kVideoFrameKey
                                                  : webrtc::VideoFrameType::kVideoFrameDelta};
    ts_ += 3000;
    auto frame =
        webrtc::VideoFrame::Builder().set_video_frame_buffer(b).set_timestamp_rtp(ts_).build();
    size_t before = out_.frames.size();
    EXPECT_EQ(encoder_->Encode(frame, &types), WEBRTC_VIDEO_CODEC_OK);
    if (out_.frames.size() != before + 1) {
      ADD_FAILURE() << "no frame encoded";
      return {};
    }
    return out_.frames.back();
  }

  webrtc::VideoCodec codec_{};
  std::unique_ptr<webrtc::VideoEncoder> encoder_ = NewScreenVp8Encoder();
  Collector out_;
  uint32_t ts_ = 0;
};

TEST_F(ScreenVp8Test, EveryPictureDecodesToWhatWentInWhereverItChanged) {
  Decoder dec;
  auto a = Desktop(kW, kH);
  Encoded first = Encode(a);
  EXPECT_TRUE(first.key) << "the first frame is a key frame";
  EXPECT_EQ(first.width, kW);
  EXPECT_LT(dec.Decode(first, *a), 6);

  // A button repainted in the middle, then a square in the partial corner macroblock, then one
  // across four macroblocks: each decodes where it changed and leaves the rest as it was.
  struct Change {
    int x0, y0, x1, y1;
    uint8_t luma;
  };
  const Change changes[] = {{140, 90, 180, 110, 0},
                            {320, 193, 328, 200, 0},
                            {8, 8, 24, 24, 255},
                            {140, 90, 180, 110, 220}};
  auto now = a;
  for (const Change& c : changes) {
    now = Copy(*now);
    Paint(*now, c.x0, c.y0, c.x1, c.y1, c.luma);
    Encoded f = Encode(now);
    EXPECT_FALSE(f.key);
    EXPECT_LT(dec.Decode(f, *now, c.x0, c.y0, c.x1, c.y1), 12)
        << "the square at " << c.x0 << "," << c.y0 << " changed by up to 255";
  }
  // The still picture again (the stream's repeat): the whole of it, and it stays right.
  Encoded repeat = Encode(now);
  EXPECT_LT(dec.Decode(repeat, *now), 6);
  EXPECT_EQ(out_.dropped, 0);
}

TEST_F(ScreenVp8Test, AKeyFrameWhenAskedAndANewSizeStartsAgainWithOne) {
  Decoder dec;
  auto a = Desktop(kW, kH);
  Encode(a);
  Encoded asked = Encode(a, true);
  EXPECT_TRUE(asked.key);

  // Another monitor: the encoder follows the size, and a fresh decoder can start from it.
  auto wide = Desktop(400, 240);
  Encoded resized = Encode(wide);
  EXPECT_TRUE(resized.key);
  EXPECT_EQ(resized.width, 400);
  EXPECT_EQ(resized.height, 240);
  Decoder fresh;
  EXPECT_LT(fresh.Decode(resized, *wide), 6);
}

}  // namespace
}  // namespace p2p::rtc_runtime
