// What an answering peer hands to the host's screen sender: the stream settings and the queue on
// which the viewer's "control" channel arrives.
//
// The peer starts one sender per incoming connection (the tile sender for the mode "tiles", the
// whole-frame sender for any other mode) through a ScreenSenderStart. A starter returns at once;
// it takes the channel from the queue on a task of its own and stops when `ctx` is cancelled.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "p2p/remote_channel_queue.h"

namespace p2p {

struct ScreenSenderConfig {
  std::string Mode;  // "tiles" selects the tile sender; the senders do not read it
  int FPS = 0;
  int Quality = 0;  // 1..100, of the whole frame or of each tile
  int TileCols = 0;
  int TileRows = 0;
  int MaxWidth = 0;  // pixels
  bool IgnoreRemoteInput = false;
};

using ScreenSenderStart = std::function<base::Status(
    std::stop_token ctx, std::shared_ptr<RemoteChannelQueue> channels, ScreenSenderConfig cfg)>;

// The two host senders. The host-streaming code supplies them; a peer given settings but no
// matching starter fails to answer (nothing could stream).
struct ScreenSenders {
  ScreenSenderStart wholeFrame;  // "JP1" frames
  ScreenSenderStart tiles;       // "TL1" tile frames
};

}  // namespace p2p
