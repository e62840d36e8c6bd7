/*
 * Cuts a frame into a grid of tiles, JPEG-encodes only the tiles that need it and packs them into
 * a "TL1" payload. Step checks the limits and resets all per-tile memory through NewGeometry when
 * the size or grid changes. It then asks UnchangedTiles which tiles still match the reference copy
 * at a high enough quality, and encodes the rest. It copies each encoded tile's pixels into the
 * reference with KeepAsReference and drops those whose JPEG equals the last one sent. Forget makes
 * the next Step carry every tile once.
 */
#include "p2p/tile_codec.h"

#include <algorithm>
#include <cstring>

#include "p2p/wire.h"
#include "screen/jpeg.h"

namespace p2p {

const base::Error ErrBadTL1Frame("bad tl1 dc frame");

screen::Rect TileGrid::Tile(int col, int row) const {
  // 64-bit products keep col × TileW from overflowing before the clip; e.g. W 10, C 8 gives TileW
  // 2, so column 5 starts at x 10, clips to x1 10 and is empty.
  int64_t x0 = int64_t(col) * TileW(), y0 = int64_t(row) * TileH();
  int64_t x1 = std::min<int64_t>(x0 + TileW(), W), y1 = std::min<int64_t>(y0 + TileH(), H);
  if (x1 <= x0 || y1 <= y0) return screen::Rect{};
  return screen::Rect{int(x0), int(y0), int(x1), int(y1)};
}

std::string BuildTilePayload(uint16_t W, uint16_t H, uint16_t C, uint16_t R,
                             const std::map<uint16_t, std::string>& tiles) {
  // A first pass sizes the string exactly, 10 header bytes plus 6 and the JPEG per entry, so it is
  // allocated once: "a", "bb" and "ccc" give 10 + 7 + 8 + 9 = 34.
  size_t n = 0, bytes = 10;
  for (const auto& [index, jpeg] : tiles) {
    if (jpeg.empty()) continue;
    ++n;
    bytes += 6 + jpeg.size();
  }
  std::string out;
  out.reserve(bytes);
  PutU16(out, W);
  PutU16(out, H);
  PutU16(out, C);
  PutU16(out, R);
  PutU16(out, uint16_t(n));
  for (const auto& [index, jpeg] : tiles) {  // std::map keeps ascending index order
    if (jpeg.empty()) continue;
    PutU16(out, index);
    PutU32(out, uint32_t(jpeg.size()));
    out.append(jpeg);
  }
  return out;
}

void TileEncoder::NewGeometry(int w, int h, int cols, int rows) {
  last_sent_.clear();
  last_w_ = w, last_h_ = h, last_c_ = cols, last_r_ = rows;
  send_all_ = true;
  // ref_ is not initialised; it is read only where ref_valid_ is set, and all flags start at 0
  // here.
  ref_ = screen::RGBAImage::ForOverwrite(screen::Rect{0, 0, w, h});
  ref_valid_.assign(size_t(cols) * size_t(rows), 0);
  ref_quality_.assign(size_t(cols) * size_t(rows), 0);
}

std::vector<uint8_t> TileEncoder::UnchangedTiles(const screen::RGBAImage& img, const TileGrid& grid,
                                                 int quality) const {
  // Starting from ref_valid_ means only tiles with a reference can count as unchanged.
  std::vector<uint8_t> same(ref_valid_);
  for (size_t i = 0; i < same.size(); ++i) {
    if (ref_quality_[i] < quality) same[i] = 0;  // sent below the quality asked: raised now
  }
  int ox = img.rect().x0, oy = img.rect().y0;
  for (int r = 0; r < grid.R; ++r) {
    uint8_t* band = same.data() + size_t(r) * size_t(grid.C);
    // A band with no candidate left is skipped without reading its pixels.
    if (std::find(band, band + grid.C, 1) == band + grid.C) continue;
    screen::Rect rows = grid.Tile(0, r);
    // Row by row across the band: both pictures are read front to back once.
    for (int y = rows.y0; y < rows.y1; ++y) {
      const uint8_t* now = img.PixAt(ox, oy + y);
      // ref_ starts at (0, 0) while img may be a sub-image, so only img's reads are offset.
      const uint8_t* ref = ref_.PixAt(0, y);
      for (int c = 0; c < grid.C; ++c) {
        if (!band[c]) continue;
        screen::Rect t = grid.Tile(c, r);
        size_t off = size_t(t.x0) * 4;
        // All four bytes are compared, so a change in alpha alone counts as a change; the tile is
        // then encoded, and if its JPEG equals the last one sent it is still dropped.
        if (std::memcmp(now + off, ref + off, size_t(t.Dx()) * 4) != 0) band[c] = 0;
      }
    }
  }
  return same;
}

void TileEncoder::KeepAsReference(const screen::RGBAImage& img, screen::Rect t) {
  int ox = img.rect().x0, oy = img.rect().y0;
  for (int y = t.y0; y < t.y1; ++y) {
    std::memcpy(ref_.PixAt(t.x0, y), img.PixAt(ox + t.x0, oy + y), size_t(t.Dx()) * 4);
  }
}

base::Result<std::optional<std::string>> TileEncoder::Step(const screen::RGBAImage& img, int cols,
                                                           int rows, int quality) {
  int w = img.Width(), h = img.Height();
  // Width and height must fit u16, and cols × rows at most 65536 keeps every index r × cols + c
  // within u16.
  if (w > 0xFFFF || h > 0xFFFF || cols < 1 || rows < 1 || int64_t(cols) * rows > 0x10000) {
    return base::Failf("tiles: a {}x{} frame in a {}x{} grid cannot be sent", w, h, cols, rows);
  }
  // The last_* fields start at -1, so the first call always sets up the geometry.
  if (w != last_w_ || h != last_h_ || cols != last_c_ || rows != last_r_) {
    NewGeometry(w, h, cols, rows);
  }
  TileGrid grid{w, h, cols, rows};
  std::vector<uint8_t> unchanged = UnchangedTiles(img, grid, quality);
  int ox = img.rect().x0, oy = img.rect().y0;  // tiles are cut in the image's own coordinates
  std::map<uint16_t, std::string> changed;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      screen::Rect t = grid.Tile(c, r);
      auto index = uint16_t(r * cols + c);
      if (t.Empty() || unchanged[index]) continue;
      auto jpeg =
          screen::EncodeJPEG(img.SubImage({t.x0 + ox, t.y0 + oy, t.x1 + ox, t.y1 + oy}), quality);
      if (!jpeg) {
        // After a failed encoding the tile has no reference, so it is encoded again next frame;
        // its last_sent_ entry stays.
        ref_valid_[index] = 0;
        continue;
      }
      KeepAsReference(img, t);
      // The reference is kept even when the tile is then not sent, because its JPEG at this
      // quality is exactly last_sent_'s entry.
      ref_valid_[index] = !jpeg->empty();
      ref_quality_[index] = quality;
      std::string& last = last_sent_[index];
      // While send_all_ is set, a JPEG equal to the last one is sent anyway.
      if (!send_all_ && !last.empty() && last == *jpeg) continue;
      last = *jpeg;
      changed[index] = std::move(*jpeg);
    }
  }
  send_all_ = false;
  // An empty optional means nothing changed; it is not a failure.
  if (changed.empty()) return std::optional<std::string>();
  return std::optional<std::string>(
      BuildTilePayload(uint16_t(w), uint16_t(h), uint16_t(cols), uint16_t(rows), changed));
}

void TileEncoder::Forget() {
  send_all_ = true;
  // last_sent_ stays, but send_all_ bypasses it; clearing ref_valid_ makes every tile encode
  // again.
  std::fill(ref_valid_.begin(), ref_valid_.end(), 0);
}

}  // namespace p2p
