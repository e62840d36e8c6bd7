#include "screen/scale.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace screen {
namespace {

// The context for the last geometry this thread scaled; rebuilt when the geometry changes.
struct ScalerCache {
  ~ScalerCache() { sws_freeContext(ctx); }
  SwsContext* Get(int sw, int sh, int dw, int dh) {
    ctx = sws_getCachedContext(ctx, sw, sh, AV_PIX_FMT_RGBA, dw, dh, AV_PIX_FMT_RGBA,
                               SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                               nullptr, nullptr);
    return ctx;
  }
  SwsContext* ctx = nullptr;
};

}  // namespace

base::Result<RGBAImage> ScaleLanczos(const RGBAImage& src, int width, int height) {
  if (src.Empty() || width <= 0 || height <= 0) return base::Fail("scale: empty image");
  thread_local ScalerCache cache;
  SwsContext* ctx = cache.Get(src.Width(), src.Height(), width, height);
  if (ctx == nullptr) return base::Fail("scale: cannot create the scaler");
  RGBAImage dst(width, height);
  const uint8_t* src_planes[4] = {src.Row(src.rect().y0), nullptr, nullptr, nullptr};
  int src_strides[4] = {src.stride(), 0, 0, 0};
  uint8_t* dst_planes[4] = {dst.Row(0), nullptr, nullptr, nullptr};
  int dst_strides[4] = {dst.stride(), 0, 0, 0};
  int rows = sws_scale(ctx, src_planes, src_strides, 0, src.Height(), dst_planes, dst_strides);
  if (rows != height) return base::Fail("scale: swscale failed");
  return dst;
}

}  // namespace screen
