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
#include <cstdint>
#include <functional>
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
  // How long a permission dialog waits for the person before the request is refused.
  std::chrono::milliseconds permission_timeout{60000};
  std::chrono::milliseconds ping_interval{500};
  // How long the viewer waits for a decoded picture of a video track before it asks for the
  // pictures on the channel again.
  std::chrono::milliseconds video_decode_wait{5000};
  // How long a peer connection in the `disconnected` state is kept before its session ends.
  std::chrono::milliseconds disconnect_grace{15000};
};

// How a file sent to the host ended once it was handed to the channel.
struct fileReceipt {
  // A host that confirms files said it saved the file, with the same SHA-256 as the bytes sent;
  // false for a host that confirms nothing (an original one): it was only handed to the channel.
  bool confirmed = false;
  std::string savedName;  // confirmed: the name it was saved under in the host's Downloads folder
};
// Bytes of the file handed to the channel so far and the file's size; on the sending task.
using fileProgress = std::function<void(uint64_t sent, uint64_t total)>;

// The largest file the host takes (as announced in its file message).
inline constexpr uint64_t kMaxOutboundFile = uint64_t(64) << 20;

// A second file while one is under way (one at a time). Inline: the window compares with them
// without linking the session.
inline const base::Error ErrFileBusy(
    "файл уже отправляется — дождитесь окончания или отмените его");
// CancelOutboundFile stopped the file.
inline const base::Error ErrFileCancelled("отправка файла отменена");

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
  // the channel and, with a host that confirms files, until the host has said how it ended. Input
  // for that computer is held meanwhile and sent after the last chunk. Not for the UI thread.
  // `progress` may be empty.
  virtual base::Result<fileReceipt> SendOutboundFile(const std::string& file_name,
                                                     std::string bytes, fileProgress progress) = 0;
  // Stops the file under way, if any (its SendOutboundFile then fails with ErrFileCancelled); a
  // host that confirms files drops what it received of it. Any thread.
  virtual void CancelOutboundFile() = 0;
  // The text on this computer's clipboard changed (the window's UI thread): it goes to the other
  // computers that share the clipboard with this one.
  virtual void LocalClipboardChanged(const std::string& /*text*/) {}
  // The person chose monitor `index` of the list shown with SessionUi::ShowRemoteMonitors: the
  // host of the outbound connection streams that one from now on. Any thread; never waits.
  virtual void ChooseRemoteMonitor(int /*index*/) {}
  // The connection test: writes connection_test.log next to config.json.
  virtual void RunDiagnostics(const std::string& typed_peer_id, const std::string& access_code) = 0;
};

// `cfg`, `ui`, `runtime` and `platform` must outlive the session (until Stop has returned).
std::unique_ptr<session> newSession(const config::AppConfig& cfg, SessionUi* ui,
                                    base::Runtime& runtime, host::Platform& platform,
                                    SessionTimings timings = {});

}  // namespace session
