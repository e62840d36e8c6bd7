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

Handle& DecompressorHandle() {
  thread_local Handle handle(tjInitDecompress());
  return handle;
}

tjhandle Decompressor() { return DecompressorHandle().h; }

// After a failed call a TurboJPEG 2.1 decompressor can report a wrong size for the next, valid
// picture; a fresh handle decodes it correctly.
void ResetDecompressor() {
  Handle& handle = DecompressorHandle();
  if (handle.h != nullptr) tjDestroy(handle.h);
  handle.h = tjInitDecompress();
}

base::Error DecodeError(tjhandle h) {
  base::Error e(fmt::format("jpeg: {}", tjGetErrorStr2(h)));
  ResetDecompressor();
  return e;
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
  if (rc != 0) {
    if (out != nullptr) tjFree(out);
    return base::Failf("jpeg: {}", tjGetErrorStr2(h));
  }
  std::string bytes(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  return bytes;
}

base::Result<RGBAImage> DecodeJPEG(std::string_view data) {
  return DecodeJPEG(data, int64_t(65535) * 65535);
}

base::Result<RGBAImage> DecodeJPEG(std::string_view data, int64_t max_pixels) {
  tjhandle h = Decompressor();
  if (h == nullptr) return base::Fail("jpeg: cannot create the decoder");
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  auto* src = reinterpret_cast<const unsigned char*>(data.data());
  if (tjDecompressHeader3(h, src, static_cast<unsigned long>(data.size()), &width, &height,
                          &subsamp, &colorspace) != 0) {
    return base::Fail(DecodeError(h));
  }
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
    return base::Fail("jpeg: bad image size");
  }
  if (int64_t(width) * height > max_pixels) return base::Fail("jpeg: image too large");
  RGBAImage img(width, height);
  if (tjDecompress2(h, src, static_cast<unsigned long>(data.size()), img.Row(0), width,
                    img.stride(), height, TJPF_RGBA, 0) != 0) {
    // Warnings too (a truncated or corrupt stream): a damaged picture is not shown.
    return base::Fail(DecodeError(h));
  }
  return img;
}

}  // namespace screen
