// The connection controller: keeps the signaling connection alive, admits viewers of this
// computer, holds the outbound connections to other computers and runs the connection test.
//
// Threads: the window calls Start, Stop, connectOutbound, DisconnectOutbound, RunDiagnostics and
// (through the remote view's input callback) sendRemoteInput on its UI thread; SendOutboundFile
// and QueryPeerOnline off it, since they wait for the network (the window sends files from the
// runtime's I/O queue, and the recent strip's presence queries belong there too). The session's
// own work runs on the runtime's signaling queue (the signaling loop), its session queue
// (everything else it decides) and its connections' queues. Everything the session shows goes
// through SessionUi. Stop ends and joins everything the session started: once it has returned
// nothing of the session runs any more, and the SessionUi may be destroyed.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "session/attempt_observer.h"
#include "session/session_ui.h"

namespace base {
class Runtime;
}  // namespace base
namespace host {
class Platform;
}  // namespace host

namespace session {

// Time limits. The program always uses the defaults; tests shorten them.
struct SessionTimings {
  std::chrono::milliseconds attempt_timeout{45000};
  std::vector<std::chrono::milliseconds> dial_backoff{
      std::chrono::seconds(1), std::chrono::seconds(2),  std::chrono::seconds(4),
      std::chrono::seconds(8), std::chrono::seconds(16), std::chrono::seconds(30)};
  std::chrono::milliseconds pause_after_loss{2000};
  std::chrono::milliseconds ping_interval{500};
  // How long the viewer waits for a decoded picture of a video track before it asks for the
  // pictures on the channel again.
  std::chrono::milliseconds video_decode_wait{5000};
  // How long a peer connection in the `disconnected` state is kept before its session ends.
  std::chrono::milliseconds disconnect_grace{15000};
};

class session {
 public:
  virtual ~session() = default;

  virtual void Start() = 0;
  virtual void Stop() = 0;

  // Presence of another peer; false without a signaling connection or on any error. Waits for
  // the network: not for the UI thread.
  virtual bool QueryPeerOnline(const std::string& peer_id) = 0;

  // Connects to the computer `typed_peer_id` (as typed; normalised here). `observer` watches the
  // attempt (the connection test), or is null.
  virtual void connectOutbound(const std::string& typed_peer_id,
                               std::shared_ptr<attemptObserver> observer,
                               const std::string& access_code, bool remember) = 0;
  virtual void DisconnectOutbound() = 0;
  // Sends a file to the computer of the current outbound connection; blocks until it is handed to
  // the channel. Not for the UI thread.
  virtual base::Status SendOutboundFile(const std::string& file_name, std::string bytes) = 0;
  // The connection test: writes connection_test.log next to config.json.
  virtual void RunDiagnostics(const std::string& typed_peer_id, const std::string& access_code) = 0;
};

// `cfg`, `ui`, `runtime` and `platform` must outlive the session (until Stop has returned).
std::unique_ptr<session> newSession(const config::AppConfig& cfg, SessionUi* ui,
                                    base::Runtime& runtime, host::Platform& platform,
                                    SessionTimings timings = {});

}  // namespace session
