#include "p2p/tile_receiver.h"

#include <algorithm>
#include <cstring>

#include "p2p/messages.h"
#include "p2p/peer_jpeg.h"
#include "screen/jpeg.h"
#include "screen/jpeg_quality.h"

namespace p2p {
namespace {

// Copies `tile` (decoded from a header of exactly the size of `place`) into `dst` at `place`.
void PaintTile(screen::RGBAImage& dst, const screen::RGBAImage& tile, const screen::Rect& place) {
  int w = std::min(place.Dx(), tile.Width());
  int h = std::min(place.Dy(), tile.Height());
  for (int dy = 0; dy < h; ++dy) {
    std::memcpy(dst.PixAt(place.x0, place.y0 + dy), tile.Row(tile.rect().y0 + dy), size_t(w) * 4);
  }
}

// ErrBadTL1Frame with what was wrong.
base::Error BadFrame(std::string_view detail) {
  return base::Error(fmt::format("{}: {}", ErrBadTL1Frame.message(), detail), ErrBadTL1Frame);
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
  auto tiles = checkTileEntries(r, TileGrid{W, H, C, R}, N);
  if (!tiles) return base::Fail(tiles.error());
  if (canvas.Empty() || W != lastFullW || H != lastFullH || C != lastCols || R != lastRows) {
    // A new picture is encoded whole, however little of it the frame paints, so the frame that
    // starts one pays for it as a picture of that size would. A host's first frame carries every
    // tile and passes with room to spare.
    if (auto cost = CheckJPEGCost({W, H}, payload.size(), kMaxTileFramePixels); !cost) {
      return base::Fail(BadFrame("new " + cost.error().message()));
    }
    canvas = screen::RGBAImage(W, H);
    lastFullW = W, lastFullH = H, lastCols = C, lastRows = R;
  }
  if (auto drawn = drawTileJPEGsOntoCanvas(canvas, *tiles); !drawn) {
    return base::Fail(drawn.error());
  }
  // Only the header of one tile is read: cheap next to the decoding above.
  lastQuality = tiles->empty() ? 0 : screen::EstimateJPEGQuality(tiles->front().jpeg).value_or(0);
  return encodeCanvasJPEG(canvas);
}

base::Result<std::vector<CheckedTile>> checkTileEntries(ByteReader& r, const TileGrid& grid,
                                                        int N) {
  std::vector<CheckedTile> tiles;
  int last_index = -1;
  for (int i = 0; i < N; ++i) {
    auto index = r.ReadU16();
    if (!index) return base::Fail(index.error());
    auto length = r.ReadU32();
    if (!length) return base::Fail(length.error());
    if (*length < 2 || *length > kMaxFrameBytes) return base::Fail(ErrBadTL1Frame);
    auto bytes = r.ReadBytes(*length);
    if (!bytes) return base::Fail(bytes.error());
    if (int(*index) <= last_index) {
      return base::Fail(BadFrame(fmt::format("tile {} after tile {}", *index, last_index)));
    }
    last_index = *index;
    screen::Rect place = grid.Tile(*index % grid.C, *index / grid.C);
    if (place.Empty()) continue;  // outside the grid: never painted, so never decoded
    auto header = screen::ReadJPEGHeader(*bytes);
    if (!header) return base::Fail(header.error());
    if (header->width != place.Dx() || header->height != place.Dy()) {
      return base::Fail(
          BadFrame(fmt::format("tile {} is {}x{}, its place {}x{}", *index, header->width,
                               header->height, place.Dx(), place.Dy())));
    }
    if (auto cost = CheckJPEGCost(*header, bytes->size(), kMaxTileFramePixels); !cost) {
      return base::Fail(BadFrame(fmt::format("tile {}: {}", *index, cost.error().message())));
    }
    tiles.push_back({*bytes, place});
  }
  return tiles;
}

base::Status drawTileJPEGsOntoCanvas(screen::RGBAImage& canvas,
                                     const std::vector<CheckedTile>& tiles) {
  for (const CheckedTile& t : tiles) {
    auto tile = screen::DecodeJPEG(t.jpeg, int64_t(t.place.Dx()) * t.place.Dy());
    if (!tile) return base::Fail(tile.error());
    PaintTile(canvas, *tile, t.place);
  }
  return {};
}

base::Result<std::string> encodeCanvasJPEG(const screen::RGBAImage& canvas) {
  return screen::EncodeJPEG(canvas, 90);
}

}  // namespace p2p
