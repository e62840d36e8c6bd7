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

// This thread's output buffer, grown to the worst case of the largest picture encoded so far and
// reused: TurboJPEG then writes in place (TJFLAG_NOREALLOC) instead of growing a fresh buffer
// from 4 KiB on every frame.
struct OutputBuffer {
  ~OutputBuffer() { tjFree(data); }
  unsigned char* Reserve(unsigned long size) {
    if (size > capacity) {
      tjFree(data);
      data = tjAlloc(int(size));
      capacity = data != nullptr ? size : 0;
    }
    return data;
  }
  unsigned char* data = nullptr;
  unsigned long capacity = 0;
};

// Runs `compress` (a TurboJPEG call writing into the given buffer and size) and returns the bytes.
template <class Fn>
base::Result<std::string> Compress(tjhandle h, int width, int height, Fn compress) {
  thread_local OutputBuffer buffer;
  unsigned long size = tjBufSize(width, height, TJSAMP_420);
  if (size == static_cast<unsigned long>(-1)) return base::Fail("jpeg: image too large");
  unsigned char* out = buffer.Reserve(size);
  if (out == nullptr) return base::Fail("jpeg: out of memory");
  if (compress(&out, &size) != 0) return base::Failf("jpeg: {}", tjGetErrorStr2(h));
  return std::string(reinterpret_cast<const char*>(out), size);
}

}  // namespace

base::Result<std::string> EncodeJPEG(const RGBAImage& img, int quality) {
  return EncodeJPEG(img.View(), quality);
}

base::Result<std::string> EncodeJPEG(const PixelView& px, int quality) {
  if (px.width <= 0 || px.height <= 0) return base::Fail("jpeg: image is empty");
  tjhandle h = Compressor();
  if (h == nullptr) return base::Fail("jpeg: cannot create the encoder");
  int format = px.order == PixelOrder::kBGRX ? TJPF_BGRX : TJPF_RGBA;
  return Compress(h, px.width, px.height, [&](unsigned char** out, unsigned long* size) {
    return tjCompress2(h, px.data, px.width, px.stride, px.height, format, out, size, TJSAMP_420,
                       std::clamp(quality, 1, 100), TJFLAG_NOREALLOC);
  });
}

base::Result<std::string> EncodeJPEG(const YUV420Image& img, int quality) {
  if (img.width <= 0 || img.height <= 0) return base::Fail("jpeg: image is empty");
  tjhandle h = Compressor();
  if (h == nullptr) return base::Fail("jpeg: cannot create the encoder");
  const unsigned char* planes[3] = {img.planes[0], img.planes[1], img.planes[2]};
  return Compress(h, img.width, img.height, [&](unsigned char** out, unsigned long* size) {
    return tjCompressFromYUVPlanes(h, planes, img.width, img.strides, img.height, TJSAMP_420, out,
                                   size, std::clamp(quality, 1, 100), TJFLAG_NOREALLOC);
  });
}

base::Result<RGBAImage> DecodeJPEG(std::string_view data) {
  return DecodeJPEG(data, int64_t(65535) * 65535);
}

base::Result<JPEGHeader> ReadJPEGHeader(std::string_view data) {
  tjhandle h = Decompressor();
  if (h == nullptr) return base::Fail("jpeg: cannot create the decoder");
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(h, reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<unsigned long>(data.size()), &width, &height, &subsamp,
                          &colorspace) != 0) {
    return base::Fail(DecodeError(h));
  }
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
    return base::Fail("jpeg: bad image size");
  }
  return JPEGHeader{width, height};
}

base::Result<RGBAImage> DecodeJPEG(std::string_view data, int64_t max_pixels) {
  auto header = ReadJPEGHeader(data);
  if (!header) return base::Fail(header.error());
  if (header->Pixels() > max_pixels) return base::Fail("jpeg: image too large");
  tjhandle h = Decompressor();
  RGBAImage img = RGBAImage::ForOverwrite(Rect{0, 0, header->width, header->height});
  // A damaged stream is not shown, so there is no point in making up the rest of it: without
  // the flag a few hundred bytes that announce a huge picture cost the whole picture.
  if (tjDecompress2(h, reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<unsigned long>(data.size()), img.Row(0), header->width,
                    img.stride(), header->height, TJPF_RGBA, TJFLAG_STOPONWARNING) != 0) {
    return base::Fail(DecodeError(h));
  }
  return img;
}

}  // namespace screen
