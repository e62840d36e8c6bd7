// The host side of one connection: what this computer does for one viewer once it has been let in.
//
// It takes the viewer's "control" channel as the peer reports it (ChannelIntake: 45 s at most,
// then the log line "DataChannel от клиента не получен (таймаут)"), and once the channel is open
// it streams the screen over it (the picture stream of the settings' mode) and answers the
// viewer's messages: ping echo, files into the platform's saver, input events through the
// platform's injector unless the settings ignore them. Text messages are extension messages
// (p2p/extension_channel.h): the host says hello when the channel opens and, with a viewer that
// named "file-confirm", reports how each file ended and drops a file whose sending was cancelled;
// with one that named "monitors", it lists this computer's monitors (again when they change, looked
// at every 2 s) and streams the monitor the viewer chooses, its input events mapped into that
// monitor. Any other viewer sees display 0, exactly as without extensions.
//
// Between two copies the connection may carry the screen as a video track instead (host_video.h):
// with the settings' Video on, a peer with a video surface and an extension port for the
// connection (AttachVideo), the host offers the track once both sides named "video"; while it
// runs the picture stream is the video stream (video_stream.h) and nothing else changes: pings,
// input and files stay on the channel. Any failure of the video brings the pictures back.
//
// Queues: two of its own from the runtime, "host-frames" (the picture stream) and "host-inbox"
// (the viewer's messages, one at a time in arrival order: a slow file save or injection delays
// this connection's later messages, not its pictures and not other connections). The channel's
// handlers run on the WebRTC stack's thread and only hand work on. The session's context ending
// stops the pictures; messages are still answered until Close.
//
// The inbox holds at most p2p::kMaxInboxBytes of messages not yet handled. A viewer that sends
// faster than the host handles (input faster than it can be injected) overruns it: the host then
// takes nothing more from the channel, closes it, writes the log line "host-inbox: очередь
// сообщений зрителя больше 16 МиБ — соединение закрыто" and calls `endConnection`, through which
// the session ends the connection.
//
// Threads: OnRemoteChannel on the stack's thread (it never waits). Close (also the destructor) on
// any other thread but the host's own queues: it joins them. The session creates the host before
// the answer is made and closes it after the connection's peer, so nothing waits on the channel.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "base/runtime.h"
#include "host/picture_stream.h"
#include "host/platform.h"
#include "host/video_stream.h"
#include "p2p/data_channel.h"
#include "p2p/extension_port.h"
#include "p2p/video_track.h"

namespace host {

// What the host shares with its viewer beyond the screen, input and files.
struct HostExtras {
  // Offer the shared clipboard (never for a host that ignores the viewer's input). Texts from
  // the viewer go to `onClipboard`, on the host's message queue.
  bool clipboard = false;
  std::function<void(std::string text)> onClipboard;
  // Called at most once, on the WebRTC stack's thread, when the host ends the connection itself
  // (the viewer overran its inbox); it must only hand the work on.
  std::function<void()> endConnection;
};

struct HostTimings {
  std::chrono::nanoseconds channelWait = std::chrono::seconds(45);
  // Zero: FrameInterval of the settings' FPS (tests shorten it).
  std::chrono::nanoseconds frameInterval{0};
  // How long an offer of the video track waits for the viewer's answer.
  std::chrono::nanoseconds videoAnswerWait = std::chrono::seconds(5);
  VideoStreamTimings video;
};

// What the host needs for a video track: the peer's video surface and the maker of the
// connection's extension port for the feature "video" (both null: pictures only).
struct HostVideoLink {
  std::shared_ptr<p2p::PeerVideo> video;
  p2p::ExtensionPortFactory ports;
};

class ViewerHost {
 public:
  // `runtime` and `platform` outlive the host.
  ViewerHost(base::Runtime& runtime, Platform& platform, ScreenSenderConfig settings,
             std::stop_token ctx, HostTimings timings = {}, HostExtras extras = {});
  ~ViewerHost();
  ViewerHost(const ViewerHost&) = delete;
  ViewerHost& operator=(const ViewerHost&) = delete;

  // Before the answer is made (the channel cannot open before): how to reach a video track.
  void AttachVideo(HostVideoLink link);

  // A data channel the viewer opened (the peer's OnDataChannel).
  void OnRemoteChannel(std::shared_ptr<p2p::DataChannel> dc);

  // Sends this computer's clipboard text when the viewer agreed to share it. Any thread.
  void SendClipboard(const std::string& text);

  // Ends the connection's work in order: no channel taken any more, the picture stream stopped,
  // the channel closed (a picture waiting for room in it gives up), the message queue and the
  // frame queue joined. Nothing of the connection runs after it returns. Later calls do nothing.
  void Close();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace host
