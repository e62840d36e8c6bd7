#include "p2p/tile_receiver.h"

#include <algorithm>
#include <cstring>

#include "p2p/messages.h"
#include "p2p/tile_codec.h"
#include "screen/jpeg.h"

namespace p2p {
namespace {

// Copies `tile` from its top-left corner into `dst` at `place` (frame coordinates), cut at the
// edges of `place`.
void PaintTile(screen::RGBAImage& dst, const screen::RGBAImage& tile, const screen::Rect& place) {
  int w = std::min(place.Dx(), tile.Width());
  int h = std::min(place.Dy(), tile.Height());
  for (int dy = 0; dy < h; ++dy) {
    std::memcpy(dst.PixAt(place.x0, place.y0 + dy), tile.Row(tile.rect().y0 + dy), size_t(w) * 4);
  }
}

}  // namespace

TileStreamReceiver::TileStreamReceiver() : buf(kMaxFrameBytes, ErrBadTL1Frame) {}

base::Result<std::optional<std::string>> TileStreamReceiver::Feed(std::string_view msg) {
  auto chunk = ParseChunk(msg, kTagTiles);
  if (!chunk) return std::optional<std::string>();
  auto payload = buf.Add(*chunk);
  if (!payload || !*payload) return payload;
  auto jpeg = applyTilesPayloadToAccum(**payload);
  if (!jpeg) return base::Fail(jpeg.error());
  return std::optional<std::string>(std::move(*jpeg));
}

base::Result<std::string> TileStreamReceiver::applyTilesPayloadToAccum(std::string_view payload) {
  ByteReader r(payload);
  uint16_t head[5];
  for (uint16_t& v : head) {
    auto read = r.ReadU16();
    if (!read) return base::Fail(read.error());
    v = *read;
  }
  auto [W, H, C, R, N] = head;
  if (W == 0 || H == 0 || C == 0 || R == 0 || N == 0) return base::Fail(ErrBadTL1Frame);
  if (int64_t(W) * H > kMaxTileFramePixels) return base::Fail(ErrBadTL1Frame);
  if (canvas.Empty() || W != lastFullW || H != lastFullH || C != lastCols || R != lastRows) {
    canvas = screen::RGBAImage(W, H);
    lastFullW = W, lastFullH = H, lastCols = C, lastRows = R;
  }
  if (auto drawn = drawTileJPEGsOntoCanvas(canvas, r, W, H, C, R, N); !drawn) {
    return base::Fail(drawn.error());
  }
  return encodeCanvasJPEG(canvas);
}

base::Status drawTileJPEGsOntoCanvas(screen::RGBAImage& canvas, ByteReader& r, int W, int H, int C,
                                     int R, int N) {
  TileGrid grid{W, H, C, R};
  for (int i = 0; i < N; ++i) {
    auto index = r.ReadU16();
    if (!index) return base::Fail(index.error());
    auto length = r.ReadU32();
    if (!length) return base::Fail(length.error());
    if (*length < 2 || *length > kMaxFrameBytes) return base::Fail(ErrBadTL1Frame);
    auto bytes = r.ReadBytes(*length);
    if (!bytes) return base::Fail(bytes.error());
    auto tile = screen::DecodeJPEG(*bytes, kMaxTileFramePixels);
    if (!tile) return base::Fail(tile.error());
    screen::Rect place = grid.Tile(*index % C, *index / C);
    if (place.Empty()) continue;  // outside the grid
    PaintTile(canvas, *tile, place);
  }
  return {};
}

base::Result<std::string> encodeCanvasJPEG(const screen::RGBAImage& canvas) {
  return screen::EncodeJPEG(canvas, 90);
}

}  // namespace p2p
