// The host's screen senders: the host side of one connection once its offer is answered.
//
// A sender takes the viewer's "control" channel from the remote-channel queue, answers the
// viewer's messages on it (ping echo, files into ~/Downloads, input events unless
// IgnoreRemoteInput) and streams display 0 at the configured frame rate: the whole-frame sender
// as one JPEG per frame ("JP1"), the tile sender as the tiles that changed ("TL1").
//
// Tasks of one sender, all owned by the RunningScreenSender that the starter returns (the peer
// keeps it until it closes):
//   - "sender-wait": takes the channel from the queue (45 s at most, then the log line
//     "DataChannel от клиента не получен (таймаут)") and asks the channel to report its opening;
//   - the open handler, on the channel's thread: starts the two tasks below;
//   - "sender-frames": the frame loop. It wakes on every tick of the frame interval and on every
//     kick (an input event other than a pointer move asks for a frame at once), handles any
//     backlog of wake-ups once, and captures, encodes and sends one frame. It ends when `ctx` is
//     cancelled, when it finds the channel closed, or when the sender is destroyed;
//   - "sender-inbox": the viewer's messages one at a time in arrival order. The channel's handler
//     runs on the WebRTC stack's thread and must not wait, so it only copies each message here;
//     a slow file save or injection delays this connection's later messages, not frames and not
//     other connections. It keeps serving after the frame loop ended because of `ctx`.
// Every failure is logged and the sender goes on; none stops it.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>

#include "base/error.h"
#include "p2p/remote_channel_queue.h"
#include "p2p/screen_sender.h"

namespace p2p {

enum class SenderKind { WholeFrame, Tiles };

// `cfg` with the values a sender of `kind` runs with: FPS 0 or less becomes 10, Quality 0 or less
// 85 (whole frames) or 90 (tiles), MaxWidth 0 or less 1920; for tiles, TileCols below 2 becomes
// 8 and TileRows below 2 becomes 4.
ScreenSenderConfig CompleteScreenSenderConfig(SenderKind kind, ScreenSenderConfig cfg);

// One second divided by `fps` in whole nanoseconds (10 gives 100 ms, 8 gives 125 ms); at least
// one nanosecond. `fps` must be positive.
std::chrono::nanoseconds FrameInterval(int fps);

// Start a sender and return at once; it never fails for a present queue. The first whole frame
// follows the channel's opening at once; the first tile frame (every tile) comes one interval
// later, or earlier on a kick. A default (empty) `ctx` is never cancelled.
base::Result<std::unique_ptr<RunningScreenSender>> StartScreenSenderOverDataChannel(
    std::stop_token ctx, std::shared_ptr<RemoteChannelQueue> channels, ScreenSenderConfig cfg);
base::Result<std::unique_ptr<RunningScreenSender>> StartScreenSenderTiles(
    std::stop_token ctx, std::shared_ptr<RemoteChannelQueue> channels, ScreenSenderConfig cfg);

// The two starters above, as a peer takes them.
ScreenSenders DefaultScreenSenders();

namespace detail {

// Tests only: shorter limits than the program's.
struct SenderTimings {
  std::chrono::nanoseconds channelWait = std::chrono::seconds(45);
  // Zero: FrameInterval of the completed FPS.
  std::chrono::nanoseconds frameInterval{0};
};

base::Result<std::unique_ptr<RunningScreenSender>> StartScreenSender(
    SenderKind kind, std::stop_token ctx, std::shared_ptr<RemoteChannelQueue> channels,
    ScreenSenderConfig cfg, SenderTimings timings);

}  // namespace detail

}  // namespace p2p
