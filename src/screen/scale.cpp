/*
 * Resamples pixels with libswscale's Lanczos filter, either into a new RGBA image or into a newly
 * allocated planar Y'CbCr 4:2:0 picture. Each public function has its own thread_local
 * ScalerCache, which reuses one SwsContext while the sizes and source format stay the same, so
 * repeated frames of one geometry skip building a context. Scale puts the single-plane source into
 * swscale's four-plane arrays and checks the row count it returns.
 */
#include "screen/scale.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace screen {
namespace {

constexpr int kFlags = SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;

// The context for the last geometry this thread scaled to one output format; rebuilt when the
// geometry changes.
struct ScalerCache {
  ~ScalerCache() { sws_freeContext(ctx); }
  SwsContext* Get(int sw, int sh, AVPixelFormat src_format, int dw, int dh,
                  AVPixelFormat dst_format) {
    // The destination format is not compared because each cache belongs to one function, which
    // always asks for one output format.
    if (ctx != nullptr && sw == src_w && sh == src_h && src_format == src_fmt && dw == dst_w &&
        dh == dst_h) {
      return ctx;
    }
    sws_freeContext(ctx);
    ctx = sws_getContext(sw, sh, src_format, dw, dh, dst_format, kFlags, nullptr, nullptr, nullptr);
    // Both ranges are set to full (1). Brightness 0, and contrast and saturation of 1<<16 (1.0 in
    // 16.16 fixed point), leave values unscaled.
    if (ctx != nullptr && dst_format == AV_PIX_FMT_YUV420P) {
      // JPEG's Y'CbCr uses the full 0..255 range with the BT.601 matrix.
      const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
      sws_setColorspaceDetails(ctx, bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16);
    }
    // This key is stored even when creation failed; the null check above then makes the next call
    // retry.
    src_w = sw, src_h = sh, src_fmt = src_format, dst_w = dw, dst_h = dh;
    return ctx;
  }
  SwsContext* ctx = nullptr;
  int src_w = 0, src_h = 0, dst_w = 0, dst_h = 0;
  AVPixelFormat src_fmt = AV_PIX_FMT_NONE;
};

bool Scale(SwsContext* ctx, const PixelView& src, uint8_t* const dst_planes[],
           const int dst_strides[], int height) {
  const uint8_t* src_planes[4] = {src.data, nullptr, nullptr, nullptr};
  int src_strides[4] = {src.stride, 0, 0, 0};
  // sws_scale returns the number of output rows it wrote, so anything short of the full height
  // counts as failure.
  return sws_scale(ctx, src_planes, src_strides, 0, src.height, dst_planes, dst_strides) == height;
}

AVPixelFormat Format(PixelOrder order) {
  // Any order other than kBGRX is read as RGBA.
  return order == PixelOrder::kBGRX ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_RGBA;
}

}  // namespace

base::Result<RGBAImage> ScaleLanczos(const RGBAImage& src, int width, int height) {
  if (src.Empty() || width <= 0 || height <= 0) return base::Fail("scale: empty image");
  thread_local ScalerCache cache;
  SwsContext* ctx =
      cache.Get(src.Width(), src.Height(), AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_RGBA);
  if (ctx == nullptr) return base::Fail("scale: cannot create the scaler");
  RGBAImage dst = RGBAImage::ForOverwrite(Rect{0, 0, width, height});
  uint8_t* dst_planes[4] = {dst.Row(0), nullptr, nullptr, nullptr};
  int dst_strides[4] = {dst.stride(), 0, 0, 0};
  if (!Scale(ctx, src.View(), dst_planes, dst_strides, height)) {
    return base::Fail("scale: swscale failed");
  }
  return dst;
}

base::Result<YUV420Image> ScaleLanczosToYUV420(const RGBAImage& src, int width, int height) {
  return ScaleLanczosToYUV420(src.View(), width, height);
}

base::Result<YUV420Image> ScaleLanczosToYUV420(const PixelView& src, int width, int height) {
  if (src.width <= 0 || src.height <= 0 || width <= 0 || height <= 0) {
    return base::Fail("scale: empty image");
  }
  thread_local ScalerCache cache;
  SwsContext* ctx =
      cache.Get(src.width, src.height, Format(src.order), width, height, AV_PIX_FMT_YUV420P);
  if (ctx == nullptr) return base::Fail("scale: cannot create the scaler");
  YUV420Image out;
  out.width = width;
  out.height = height;
  // Rows padded to 32 bytes, as swscale's vector code prefers.
  int cw = (width + 1) / 2, ch = (height + 1) / 2;
  out.strides[0] = (width + 31) & ~31;
  out.strides[1] = out.strides[2] = (cw + 31) & ~31;
  size_t luma = size_t(out.strides[0]) * size_t(height);
  size_t chroma = size_t(out.strides[1]) * size_t(ch);
  out.storage.reset(new uint8_t[luma + 2 * chroma]);
  out.planes[0] = out.storage.get();
  out.planes[1] = out.planes[0] + luma;
  out.planes[2] = out.planes[1] + chroma;
  uint8_t* dst_planes[4] = {out.planes[0], out.planes[1], out.planes[2], nullptr};
  int dst_strides[4] = {out.strides[0], out.strides[1], out.strides[2], 0};
  if (!Scale(ctx, src, dst_planes, dst_strides, height)) return base::Fail("scale: swscale failed");
  return out;
}

}  // namespace screen
