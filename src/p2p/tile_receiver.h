// The viewer's side of the tile stream: reassembles "TL1" payloads, paints their tiles onto a
// full-size picture and hands that on as one whole JPEG, so that everything downstream treats
// tile frames like whole frames.
//
// What a frame may cost the viewer is bounded by the frame itself: each of its places is decoded
// at most once and only from a JPEG of exactly that place's size and of a real picture's density,
// all checked before the first decode; the whole picture is encoded once per frame.
//
// One per outbound connection; fed from the channel's message handler, one message at a time
// (not thread-safe).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "p2p/chunk_assembler.h"
#include "p2p/tile_codec.h"
#include "p2p/wire.h"
#include "screen/image.h"

namespace p2p {

class TileStreamReceiver {
 public:
  TileStreamReceiver();

  // One received message. Messages that are not "TL1" chunks yield nothing. A completed payload
  // is applied; results: the JPEG of the whole updated picture, nothing while chunks are
  // missing, or an error (ErrBadTL1Frame, a read or JPEG decoding error), after which later
  // messages are still fed and the picture keeps what was painted.
  base::Result<std::optional<std::string>> Feed(std::string_view msg);

  // Paints one complete payload and encodes the picture once. Every tile entry is checked first
  // (checkTileEntries); a payload that fails a check is refused whole, before anything is
  // decoded or the picture touched. The picture is made afresh (transparent black) for the
  // first payload and whenever W, H, C or R change, and only if the payload is big enough to
  // pay for it (CheckJPEGCost of the whole picture); otherwise earlier tiles stay. Tiles painted
  // before a decoding error stay too.
  base::Result<std::string> applyTilesPayloadToAccum(std::string_view payload);

  // The JPEG quality of the first tile of the last payload applied, as read back from its
  // quantisation tables (screen::EstimateJPEGQuality): what the host sends at; 0 before the first
  // payload or when it cannot be read. For diagnostics.
  int lastTileQuality() const { return lastQuality; }

 private:
  ChunkAssembler buf;
  screen::RGBAImage canvas;  // empty until the first payload
  int lastFullW = 0, lastFullH = 0, lastCols = 0, lastRows = 0;
  int lastQuality = 0;
};

// A tile entry that passed checkTileEntries: its JPEG (a view into the payload) and its place.
struct CheckedTile {
  std::string_view jpeg;
  screen::Rect place;
};

// Reads N tile entries from `r` (positioned after the payload header) and checks each against
// `grid` without decoding it: indexes strictly ascending, so a place is painted at most once per
// frame; the JPEG's header exactly the size of its place; CheckJPEGCost. Entries whose place lies
// outside the grid are passed over. Errors: ErrBadTL1Frame (with what failed), a read error, or
// the JPEG header's error.
base::Result<std::vector<CheckedTile>> checkTileEntries(ByteReader& r, const TileGrid& grid, int N);

// Decodes each checked tile and copies it onto `canvas` at its place; pixels are replaced, not
// blended. Stops at the first decoding error, keeping the tiles painted before it.
base::Status drawTileJPEGsOntoCanvas(screen::RGBAImage& canvas,
                                     const std::vector<CheckedTile>& tiles);

// The whole picture as a JPEG at quality 90.
base::Result<std::string> encodeCanvasJPEG(const screen::RGBAImage& canvas);

}  // namespace p2p
