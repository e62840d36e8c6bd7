// The viewer's side of the tile stream: reassembles "TL1" payloads, paints their tiles onto a
// full-size picture and hands that on as one whole JPEG, so that everything downstream treats
// tile frames like whole frames.
//
// One per outbound connection; fed from the channel's message handler, one message at a time
// (not thread-safe).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "p2p/chunk_assembler.h"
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

  // Paints one complete payload. The picture is made afresh (transparent black) for the first
  // payload and whenever W, H, C or R change; otherwise earlier tiles stay. Tiles painted before
  // an error stay too.
  base::Result<std::string> applyTilesPayloadToAccum(std::string_view payload);

 private:
  ChunkAssembler buf;
  screen::RGBAImage canvas;  // empty until the first payload
  int lastFullW = 0, lastFullH = 0, lastCols = 0, lastRows = 0;
};

// Reads N tile entries from `r` (positioned after the payload header) and copies each decoded
// tile onto `canvas` at its grid place, clipped to the frame; a tile whose place lies outside the
// grid is decoded and skipped. Pixels are replaced, not blended.
base::Status drawTileJPEGsOntoCanvas(screen::RGBAImage& canvas, ByteReader& r, int W, int H, int C,
                                     int R, int N);

// The whole picture as a JPEG at quality 90.
base::Result<std::string> encodeCanvasJPEG(const screen::RGBAImage& canvas);

}  // namespace p2p
