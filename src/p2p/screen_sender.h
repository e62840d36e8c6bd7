// What an answering peer hands to the host's screen sender: the stream settings and the queue on
// which the viewer's "control" channel arrives; and what it gets back: the running sender.
//
// The peer starts one sender per incoming connection (the tile sender for the mode "tiles", the
// whole-frame sender for any other mode) through a ScreenSenderStart. A starter returns at once;
// it takes the channel from the queue on a task of its own. Its frame loop stops when `ctx` is
// cancelled or the channel is closed; everything else stops when the RunningScreenSender goes.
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

// A started sender: the owner of all its tasks (waiting for the channel, the frame loop, the task
// that handles the viewer's messages). Destroying it stops them and waits until they have ended;
// messages that arrive afterwards are dropped. The wait may take as long as one frame's capture
// and send, and a frame send waits for the WebRTC stack: never destroy it on the stack's thread
// or inside a channel handler (the peer hands it to a thread of its own then).
class RunningScreenSender {
 public:
  virtual ~RunningScreenSender() = default;
};

using ScreenSenderStart = std::function<base::Result<std::unique_ptr<RunningScreenSender>>(
    std::stop_token ctx, std::shared_ptr<RemoteChannelQueue> channels, ScreenSenderConfig cfg)>;

// The two host senders (the real ones are in p2p/screen_senders.h; tests put stand-ins here).
// A peer given settings but no matching starter fails to answer (nothing could stream).
struct ScreenSenders {
  ScreenSenderStart wholeFrame;  // "JP1" frames
  ScreenSenderStart tiles;       // "TL1" tile frames
};

}  // namespace p2p
