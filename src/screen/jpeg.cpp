#include "screen/jpeg.h"

#include <turbojpeg.h>

#include <algorithm>

namespace screen {
namespace {

// One handle per thread and direction, destroyed when the thread ends.
struct Handle {
  explicit Handle(tjhandle h) : h(h) {}
  ~Handle() {
    if (h != nullptr) tjDestroy(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  tjhandle h;
};

tjhandle Compressor() {
  thread_local Handle handle(tjInitCompress());
  return handle.h;
}

tjhandle Decompressor() {
  thread_local Handle handle(tjInitDecompress());
  return handle.h;
}

// The bytes of a compression call's output buffer, which is freed here either way.
base::Result<std::string> TakeOutput(tjhandle h, int rc, unsigned char* out, unsigned long size) {
  if (rc != 0) {
    if (out != nullptr) tjFree(out);
    return base::Failf("jpeg: {}", tjGetErrorStr2(h));
  }
  std::string bytes(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  return bytes;
}

}  // namespace

base::Result<std::string> EncodeJPEG(const RGBAImage& img, int quality) {
  if (img.Empty()) return base::Fail("jpeg: image is empty");
  tjhandle h = Compressor();
  if (h == nullptr) return base::Fail("jpeg: cannot create the encoder");
  unsigned char* out = nullptr;
  unsigned long size = 0;
  int rc = tjCompress2(h, img.Row(img.rect().y0), img.Width(), img.stride(), img.Height(),
                       TJPF_RGBA, &out, &size, TJSAMP_420, std::clamp(quality, 1, 100), 0);
  return TakeOutput(h, rc, out, size);
}

base::Result<std::string> EncodeJPEG(const YUV420Image& img, int quality) {
  if (img.width <= 0 || img.height <= 0) return base::Fail("jpeg: image is empty");
  tjhandle h = Compressor();
  if (h == nullptr) return base::Fail("jpeg: cannot create the encoder");
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const unsigned char* planes[3] = {img.planes[0], img.planes[1], img.planes[2]};
  int rc = tjCompressFromYUVPlanes(h, planes, img.width, img.strides, img.height, TJSAMP_420, &out,
                                   &size, std::clamp(quality, 1, 100), 0);
  return TakeOutput(h, rc, out, size);
}

base::Result<RGBAImage> DecodeJPEG(std::string_view data) {
  tjhandle h = Decompressor();
  if (h == nullptr) return base::Fail("jpeg: cannot create the decoder");
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  auto* src = reinterpret_cast<const unsigned char*>(data.data());
  if (tjDecompressHeader3(h, src, static_cast<unsigned long>(data.size()), &width, &height,
                          &subsamp, &colorspace) != 0) {
    return base::Failf("jpeg: {}", tjGetErrorStr2(h));
  }
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
    return base::Fail("jpeg: bad image size");
  }
  RGBAImage img = RGBAImage::ForOverwrite(Rect{0, 0, width, height});
  if (tjDecompress2(h, src, static_cast<unsigned long>(data.size()), img.Row(0), width,
                    img.stride(), height, TJPF_RGBA, 0) != 0) {
    // Warnings too (a truncated or corrupt stream): a damaged picture is not shown.
    return base::Failf("jpeg: {}", tjGetErrorStr2(h));
  }
  return img;
}

}  // namespace screen
