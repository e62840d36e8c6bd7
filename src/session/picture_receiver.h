// The viewer's side of the host's picture streams: what arrives on the "control" channel, told
// apart by its leading bytes and put together into pictures. "PNG1" is a ping echo, "INP1" is
// ignored, "TL1" goes to the tile receiver, everything else to the JPEG receiver; a picture of
// fewer than 10 bytes is dropped, and a receiver's error is handed back with the prefix of its log
// line ("TL1 DC:", "JPEG DC:"; the caller logs it, escaped and rate-limited, since the host sends
// what causes it) and the next messages are fed as usual.
//
// One per outbound attempt, fed on the queue that receives its pictures, one message at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "p2p/jpeg_receiver.h"
#include "p2p/tile_receiver.h"

namespace session {

class pictureReceiver {
 public:
  struct result {
    bool pingEcho = false;
    // A complete picture: its JPEG bytes, and whether it came from tiles.
    std::optional<std::string> jpeg;
    bool tiles = false;
    // A message the receiver refused: the log line's prefix and the receiver's error.
    std::optional<std::pair<std::string_view, base::Error>> error;
  };
  result Feed(const std::string& msg);

  // What the host sent a picture as (`got` just fed): the JPEG quality read back from its tables
  // (of the last payload's first tile for tiles), the picture's width and height; 0 for what
  // cannot be read. Reads headers only; for diagnostics.
  struct facts {
    int quality = 0;
    int width = 0, height = 0;
  };
  facts Facts(const result& got) const;

 private:
  p2p::JPEGReceiver jpeg_;
  p2p::TileStreamReceiver tiles_;
};

}  // namespace session
