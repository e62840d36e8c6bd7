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
// Change is judged on the encoded bytes (the encoder is deterministic): the first frame, and the
// first after a change of frame size or grid, carries every tile; later frames carry only tiles
// whose JPEG differs from the one last sent for that place. A tile is remembered as sent when it
// is put into a payload, so a payload whose sending failed is not repeated until its tiles change.
class TileEncoder {
 public:
  // Encodes every tile of `img` at `quality` and returns the payload of the changed tiles, or
  // nothing when no tile changed. Tiles whose encoding fails are skipped. Fails (sending nothing)
  // for a frame or grid the payload cannot describe: sizes above 65535, a grid below 1 × 1 or
  // with more than 65536 tiles.
  base::Result<std::optional<std::string>> Step(const screen::RGBAImage& img, int cols, int rows,
                                                int quality);

 private:
  std::map<uint16_t, std::string> last_sent_;
  int last_w_ = -1, last_h_ = -1, last_c_ = -1, last_r_ = -1;
  bool send_all_ = true;
};

}  // namespace p2p
