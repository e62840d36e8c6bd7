// RGBA images shared by capture, the tile codec and the window.
//
// An RGBAImage is 8-bit R, G, B, A per pixel in rows of `stride` bytes, covering `rect` (minimum
// corner inclusive, maximum exclusive). Sub-images share the pixel storage of their source, so
// cutting tiles copies nothing. Copies of an RGBAImage share pixels too; Clone() makes a private,
// compact copy. Not synchronised: writers and readers of one storage must not overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace screen {

struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int Dx() const { return x1 - x0; }
  int Dy() const { return y1 - y0; }
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
  Rect Intersect(const Rect& o) const;
  bool operator==(const Rect&) const = default;
};

// The byte order of 8-bit four-channel pixels.
enum class PixelOrder {
  kRGBA,  // R, G, B, A
  kBGRX,  // B, G, R, unused: X11 depth-24/32 and Windows DIB pixels (0xXXRRGGBB words)
};

// Borrowed pixels of someone else's buffer, valid as long as its owner says.
struct PixelView {
  const uint8_t* data = nullptr;  // the first pixel of the first row
  int width = 0, height = 0;
  int stride = 0;  // bytes from one row to the next
  PixelOrder order = PixelOrder::kRGBA;
};

class RGBAImage {
 public:
  RGBAImage() = default;
  // A new image of `r`, every pixel zero (transparent black).
  explicit RGBAImage(Rect r);
  RGBAImage(int width, int height) : RGBAImage(Rect{0, 0, width, height}) {}
  // A new image of `r` whose pixels the caller overwrites at once: skips clearing memory that a
  // capture or decoder fills anyway (8 MB per 1080p frame).
  static RGBAImage ForOverwrite(Rect r);

  const Rect& rect() const { return rect_; }
  int Width() const { return rect_.Dx(); }
  int Height() const { return rect_.Dy(); }
  int stride() const { return stride_; }
  bool Empty() const { return rect_.Empty(); }

  // The first byte of pixel (x, y), in the image's own coordinates.
  uint8_t* PixAt(int x, int y) { return base_ + Offset(x, y); }
  const uint8_t* PixAt(int x, int y) const { return base_ + Offset(x, y); }
  // The first byte of row y.
  const uint8_t* Row(int y) const { return PixAt(rect_.x0, y); }
  uint8_t* Row(int y) { return PixAt(rect_.x0, y); }

  // The pixels as a view, valid while this image (or a copy) lives.
  PixelView View() const {
    return PixelView{Row(rect_.y0), Width(), Height(), stride_, PixelOrder::kRGBA};
  }

  // The part of the image inside `r` (clipped to the image), sharing pixels.
  RGBAImage SubImage(Rect r) const;
  // A compact private copy with the same rect.
  RGBAImage Clone() const;
  // Same size and the same pixel bytes (ignores stride and position).
  bool SamePixels(const RGBAImage& o) const;

 private:
  ptrdiff_t Offset(int x, int y) const {
    return ptrdiff_t(y - rect_.y0) * stride_ + ptrdiff_t(x - rect_.x0) * 4;
  }
  RGBAImage(Rect r, bool zeroed);
  std::shared_ptr<uint8_t[]> storage_;
  uint8_t* base_ = nullptr;  // pixel rect_.x0, rect_.y0
  int stride_ = 0;
  Rect rect_;
};

// Copies `src` onto `dst` at the same coordinates, where they overlap (plain source copy).
void CopyPixels(RGBAImage& dst, const RGBAImage& src);

}  // namespace screen
