// Pictures and payload parsing shared by the tile codec tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "p2p/wire.h"
#include "screen/image.h"

namespace p2p::testing {

// Each `block` × `block` square a flat colour derived from its position and `seed`: tiles differ
// from each other, and JPEG keeps the inside of large flat squares close to their colour.
inline screen::RGBAImage Blocks(int w, int h, int seed = 0, int block = 16) {
  screen::RGBAImage img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.PixAt(x, y);
      int bx = x / block, by = y / block;
      p[0] = uint8_t((bx * 37 + seed * 11) & 0xFF);
      p[1] = uint8_t((by * 53 + seed * 29) & 0xFF);
      p[2] = uint8_t(((bx + by) * 19 + seed * 7) & 0xFF);
      p[3] = 255;
    }
  }
  return img;
}

inline void Fill(screen::RGBAImage& img, screen::Rect r, uint8_t red, uint8_t green, uint8_t blue) {
  for (int y = r.y0; y < r.y1; ++y) {
    for (int x = r.x0; x < r.x1; ++x) {
      uint8_t* p = img.PixAt(x, y);
      p[0] = red, p[1] = green, p[2] = blue, p[3] = 255;
    }
  }
}

struct ParsedTiles {
  uint16_t W = 0, H = 0, C = 0, R = 0, N = 0;
  std::map<uint16_t, std::string> tiles;
  std::vector<uint16_t> order;
};

inline ParsedTiles ParseTiles(std::string_view payload) {
  ParsedTiles p;
  ByteReader r(payload);
  p.W = *r.ReadU16(), p.H = *r.ReadU16(), p.C = *r.ReadU16(), p.R = *r.ReadU16();
  p.N = *r.ReadU16();
  for (int i = 0; i < p.N; ++i) {
    uint16_t index = *r.ReadU16();
    uint32_t len = *r.ReadU32();
    p.tiles[index] = std::string(*r.ReadBytes(len));
    p.order.push_back(index);
  }
  return p;
}

}  // namespace p2p::testing
