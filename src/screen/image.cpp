/*
 * Rect clipping and RGBAImage storage. An image owns a compact shared buffer with rows of Dx()*4
 * bytes. A sub-image keeps that buffer and stride but moves base_ to its own corner. Copies and
 * comparisons go row by row, so the two strides may differ.
 */
#include "screen/image.h"

#include <algorithm>
#include <cstring>

namespace screen {

Rect Rect::Intersect(const Rect& o) const {
  Rect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  // Disjoint rects collapse to the zero rect; e.g. {0,0,10,10} with {20,0,30,10} gives
  // {20,0,10,10}, which is empty.
  if (r.Empty()) return Rect{};
  return r;
}

RGBAImage::RGBAImage(Rect r) : RGBAImage(r, true) {}

RGBAImage RGBAImage::ForOverwrite(Rect r) {
  return RGBAImage(r, false);
}

RGBAImage::RGBAImage(Rect r, bool zeroed) : rect_(r) {
  if (r.Empty()) {
    // An empty image keeps stride_ 0, no storage and a null base_.
    rect_ = Rect{};
    return;
  }
  stride_ = r.Dx() * 4;
  size_t size = size_t(stride_) * size_t(r.Dy());
  storage_ =
      zeroed ? std::make_shared<uint8_t[]>(size) : std::make_shared_for_overwrite<uint8_t[]>(size);
  base_ = storage_.get();
}

RGBAImage RGBAImage::SubImage(Rect r) const {
  RGBAImage sub;
  r = r.Intersect(rect_);
  if (r.Empty()) return sub;
  sub.storage_ = storage_;
  sub.stride_ = stride_;
  sub.rect_ = r;
  // base_ points at pixel (r.x0, r.y0) of the source; e.g. {10,5,20,25} inside a 40-wide image
  // sits 5*160 + 10*4 = 840 bytes in.
  sub.base_ = const_cast<uint8_t*>(PixAt(r.x0, r.y0));
  return sub;
}

RGBAImage RGBAImage::Clone() const {
  RGBAImage copy = ForOverwrite(rect_);
  for (int y = rect_.y0; y < rect_.y1; ++y) {
    std::memcpy(copy.Row(y), Row(y), size_t(rect_.Dx()) * 4);
  }
  return copy;
}

bool RGBAImage::SamePixels(const RGBAImage& o) const {
  if (Width() != o.Width() || Height() != o.Height()) return false;
  for (int dy = 0; dy < Height(); ++dy) {
    // Rows are compared from each image's own top, so images at different positions can match.
    if (std::memcmp(Row(rect_.y0 + dy), o.Row(o.rect_.y0 + dy), size_t(Width()) * 4) != 0) {
      return false;
    }
  }
  return true;
}

void CopyPixels(RGBAImage& dst, const RGBAImage& src) {
  Rect r = dst.rect().Intersect(src.rect());
  if (r.Empty()) return;
  for (int y = r.y0; y < r.y1; ++y) {
    std::memcpy(dst.PixAt(r.x0, y), src.PixAt(r.x0, y), size_t(r.Dx()) * 4);
  }
}

}  // namespace screen
