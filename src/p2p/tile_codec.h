// The tile stream ("TL1"): the grid, the payload layout and the host's per-frame tile step.
//
// A frame of W × H is cut into C × R tiles of TW = ceil(W / C) by TH = ceil(H / R) pixels; tile
// (c, r) has index r × C + c and is clipped to the frame (tiles clipped to nothing do not exist).
// A payload is W, H, C, R and N (u16 each, big-endian) followed by N entries of index (u16),
// JPEG length (u32) and the tile's JPEG, in ascending index order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "screen/image.h"

namespace p2p {

// The error of every inconsistent "TL1" chunk header, payload header or tile length.
extern const base::Error ErrBadTL1Frame;  // "bad tl1 dc frame"

// The largest picture, in pixels, that a tile frame may describe or a tile may decode to on the
// viewer (7680 × 4320): larger ones are refused instead of taking gigabytes of memory.
inline constexpr int64_t kMaxTileFramePixels = int64_t(7680) * 4320;

struct TileGrid {
  int W = 0, H = 0, C = 0, R = 0;
  int TileW() const { return (W + C - 1) / C; }
  int TileH() const { return (H + R - 1) / R; }
  // The tile's rectangle in frame coordinates; empty when the tile does not exist.
  screen::Rect Tile(int col, int row) const;
};

// The "TL1" payload of the tiles with at least one byte, in ascending index order.
std::string BuildTilePayload(uint16_t W, uint16_t H, uint16_t C, uint16_t R,
                             const std::map<uint16_t, std::string>& tiles);

// The host's tile memory and per-frame step; one per connection, owned by the tile sender's
// frame loop (not thread-safe).
//
// Change is judged on the encoded bytes: the first frame, and the first after a change of frame
// size or grid, carries every tile; later frames carry only tiles whose JPEG differs from the one
// last sent for that place. A tile is remembered as sent when it is put into a payload, so a
// payload whose sending failed is not repeated until its tiles change.
//
// The encoder is deterministic, so a tile whose pixels equal those that gave its last-sent JPEG
// (at the same quality) would encode to those very bytes: such tiles are recognised by comparing
// pixels with a private copy of the last frame and are not encoded again. At one quality the
// payloads are byte for byte those of encoding every tile and comparing the JPEGs; only the cost
// differs.
//
// When the quality changes (a sender that sizes its pictures to the link): a tile whose pixels
// have not changed since it was sent at the quality asked or a higher one is kept as it is, so a
// step down costs only the tiles that change; a step up sends the tiles that were sent below the
// new quality again at it, so a still screen does not stay at a lower one.
class TileEncoder {
 public:
  // The payload of the tiles of `img` that changed, encoded at `quality`, or nothing when no
  // tile changed. Tiles whose encoding fails are skipped. Fails (sending nothing) for a frame or
  // grid the payload cannot describe: sizes above 65535, a grid below 1 × 1 or with more than
  // 65536 tiles. `img` is only read during the call.
  base::Result<std::optional<std::string>> Step(const screen::RGBAImage& img, int cols, int rows,
                                                int quality);

  // The last payload did not reach the channel: the next step sends every tile again, so the
  // viewer's picture does not keep the tiles it never got.
  void Forget();

 private:
  void NewGeometry(int w, int h, int cols, int rows);
  // Per tile index: 1 when the tile's pixels in `img` equal its reference pixels and it was sent
  // at `quality` or above.
  std::vector<uint8_t> UnchangedTiles(const screen::RGBAImage& img, const TileGrid& grid,
                                      int quality) const;
  void KeepAsReference(const screen::RGBAImage& img, screen::Rect tile);

  std::map<uint16_t, std::string> last_sent_;
  int last_w_ = -1, last_h_ = -1, last_c_ = -1, last_r_ = -1;
  bool send_all_ = true;
  // Where ref_valid_ is set for a tile, ref_ holds pixels whose JPEG at ref_quality_ (of that
  // tile) is exactly last_sent_'s entry for it; elsewhere ref_ holds nothing of use.
  screen::RGBAImage ref_;
  std::vector<uint8_t> ref_valid_;
  std::vector<int> ref_quality_;
};

}  // namespace p2p
