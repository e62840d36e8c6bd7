// A picture stream: what the host sends of its screen to one viewer, and how.
//
// The host object of a connection starts one when the viewer's "control" channel opens and stops
// it when the connection ends. Today's kinds send whole JPEG frames ("JP1") or the tiles that
// changed ("TL1"), paced by the link: one picture in flight at a time, sized to what the link
// carries (paced_streams.h); the fixed-rate streams they grew from (frame_streams.h) remain for
// benchmarks that compare the two. NewPictureStream picks the kind by the stream mode, so another
// kind (a video track) plugs in here without touching the transport or the session.
//
// Threads: Start runs once (on the channel's thread, or on the host's message strand when a
// connection changes kind) and never waits; Kick, Restart and Stop may be called from any thread
// and never wait. The stream's work runs on its context's queue, which its owner stops (joining a
// pass under way) after Stop and before destroying the stream.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "base/serial_executor.h"
#include "base/timer.h"
#include "p2p/data_channel.h"
#include "p2p/video_track.h"
#include "screen/capturer.h"

namespace host {

// The host's stream settings for one viewer (the session fills them from the program settings).
struct ScreenSenderConfig {
  std::string Mode;  // "tiles" selects the tile stream; the streams do not read it
  int FPS = 0;
  int Quality = 0;  // 1..100, of the whole frame or of each tile
  int TileCols = 0;
  int TileRows = 0;
  int MaxWidth = 0;  // pixels
  bool IgnoreRemoteInput = false;
  // The video track between two copies (host_video.h): offered when both sides named it in
  // their hellos, with this codec, at most MaxWidth wide.
  bool Video = false;
  p2p::VideoCodec VideoCodec = p2p::VideoCodec::VP8;
};

// What a stream works with. Everything outlives the stream.
struct StreamContext {
  std::shared_ptr<p2p::DataChannel> channel;  // open; pictures go out on it
  std::shared_ptr<screen::Capturer> capturer;
  base::SerialExecutor* queue = nullptr;  // capture, encoding and sending run here
  base::TimerService* timers = nullptr;
  std::stop_token stop;  // the session's context: no picture is started after it ends
};

class PictureStream {
 public:
  virtual ~PictureStream() = default;
  virtual void Start() = 0;
  // The viewer acted (an input event other than a pointer move): a picture soon.
  virtual void Kick() = 0;
  // A kick by a press or release of a mouse button at (x, y) across the picture (0..1 from its
  // left and top edges): the stream may wait briefly for the screen under the pointer to repaint.
  // By default a plain kick.
  virtual void KickAt(double /*x*/, double /*y*/) { Kick(); }
  // What display 0 shows changed as a whole (the viewer chose another monitor): the next picture,
  // soon, is a whole one (every tile), not the changes since the last. Any thread; never waits.
  virtual void Restart() = 0;
  // No picture is started after it returns; one under way on the queue may finish.
  virtual void Stop() = 0;
};

// The stream of `cfg.Mode`: tiles for exactly "tiles", whole frames for any other mode.
// `frame_interval` above zero replaces the one of cfg.FPS (tests).
std::unique_ptr<PictureStream> NewPictureStream(const ScreenSenderConfig& cfg, StreamContext ctx,
                                                std::chrono::nanoseconds frame_interval = {});

namespace testing {
// Streams made from now on send at the fixed frame rate whatever the link, as before pacing
// (true), or pace themselves (false, the default). For benchmarks and tests that compare the two
// or pin the fixed-rate rules; the program never calls it.
void UseFixedRateStreams(bool fixed);

// What paced and video streams made from now on do, event by event, for benchmarks that break
// the time from input to picture down into its parts (the program never sets it; empty:
// nothing). Called on the stream's queue, so it must not block; each line starts with the
// event's name and its steady-clock time in nanoseconds (comparable between processes on one
// machine):
//   "kick <t> <0|1>"  a kick reached the sender; 1: it answered with a picture at once
//   "capture <t_start> <t_done> <same 0|1> <kick 0|1>[ held]"  a whole-frame (or video) capture,
//        compared with the last picture queued (pushed); kick: made as a kick's answer; held:
//        not sent, since the screen under the click has not repainted yet
//   "pushed <t> <seq>"  video: the picture numbered seq went into the track
//   "queued <t> <seq> <bytes> <backlog>"  the picture numbered seq (1, 2, ... per stream) was
//        queued; backlog: the part of it the channel still held after (bytes)
//   "drained <t> <seq> <free> <rate>"  the channel reported it drained (the time it reported);
//        free: when the link is predicted to have carried it; rate: the link estimate, bytes/s
using PictureTrace = std::function<void(const std::string& line)>;
void SetPictureTrace(PictureTrace trace);
// The hook set last (a copy); empty when none.
PictureTrace CurrentPictureTrace();

// Paced streams made from now on answer a click with the first capture after it, whatever it
// shows (false: the rule before they waited for the repaint under the pointer), or wait for that
// repaint as the program does (true, the default). For benchmarks comparing the two.
void WaitForRepaintAtClicks(bool wait);
bool WaitsForRepaintAtClicks();
}  // namespace testing

}  // namespace host
