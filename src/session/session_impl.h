// The connection controller behind `session` (session.h): its tables, its tasks and every
// operation the other files of this folder share. Internal to the session and its tests.
//
// Locking: `mu_` guards sig_, peers_, pendingICE_, outboundControlID_ and outboundRemoteID_. It is
// held only to read or change those fields, never across a network, peer or UI call, and no other
// lock is taken under it. Peers taken out of the table are closed (and released) after unlocking.
//
// Threads: the WebRTC stack calls the peer and channel callbacks on its own thread, which must
// never wait; they only hand work on: state changes and time-outs to `events_` (one thread, so
// the handlers of one connection run in the order the stack reported), the outbound channel's
// messages to `inbox_`. Long waits (dialing, an offer waiting for the user, an attempt, pings) run
// as tasks of `tasks_`. Stop ends and joins all of them.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/serial_executor.h"
#include "base/timer.h"
#include "config/config.h"
#include "p2p/jpeg_receiver.h"
#include "p2p/tile_receiver.h"
#include "session/outbound_diag.h"
#include "session/session.h"
#include "session/session_peer.h"
#include "session/session_ui.h"
#include "session/task_group.h"
#include "signaling/client.h"
#include "signaling/message.h"

namespace ui {

// A weak reference to the peer of one connection, filled once the peer exists, for the callbacks
// that the peer itself holds (a strong one would keep the peer alive through its own callbacks).
class peerHolder {
 public:
  void Set(const std::shared_ptr<sessionPeer>& peer) {
    std::lock_guard lock(mu_);
    peer_ = peer;
  }
  std::weak_ptr<sessionPeer> Get() const {
    std::lock_guard lock(mu_);
    return peer_;
  }

 private:
  mutable std::mutex mu_;
  std::weak_ptr<sessionPeer> peer_;
};

// Whether `a` still refers to the peer `b` (an expired reference matches nothing).
inline bool samePeer(const std::weak_ptr<sessionPeer>& a,
                     const std::shared_ptr<sessionPeer>& b) {
  return b != nullptr && !a.owner_before(b) && !b.owner_before(a);
}

// One outbound connection attempt (also the connection it becomes), shared by the attempt's task,
// the peer's callbacks, the channel's message handler and the time-out timer.
struct outboundAttempt {
  std::string remote;  // normalised peer number
  std::string code;    // trimmed access code, may be empty
  bool remember = false;
  std::shared_ptr<outboundDiag> diag;  // the connection test's log, or null
  std::shared_ptr<signaling::Client> client;
  peerHolder peer;
  std::atomic<bool> connected{false};  // the peer connection is in the connected state

  // The 45-second timer, once the offer is out.
  std::mutex timerMu;
  std::optional<base::TimerService::Id> timer;

  // Touched only by the message handler's work on the inbox thread, one message at a time.
  p2p::JPEGReceiver jpeg;
  p2p::TileStreamReceiver tiles;
  bool firstFrameLogged = false;
};

class sessionImpl final : public session {
 public:
  sessionImpl(const config::AppConfig& cfg, SessionUi* ui, SessionTimings timings,
              peerFactory newPeer);
  ~sessionImpl() override;

  void Start() override;
  void Stop() override;
  bool QueryPeerOnline(const std::string& peer_id) override;
  void connectOutbound(const std::string& typed_peer_id, std::shared_ptr<outboundDiag> diag,
                       const std::string& access_code, bool remember) override;
  void DisconnectOutbound() override;
  base::Status SendOutboundFile(const std::string& file_name, std::string bytes) override;
  void RunDiagnostics(const std::string& typed_peer_id, const std::string& access_code) override;

  // The current signaling client, or null while not connected.
  std::shared_ptr<signaling::Client> signaling();
  void updateStatus(std::string text);
  void closePeersAfterSignalingLost();
  // The handler of the signaling read loop.
  void handleSignalMessage(const signaling::SignalMessage& m);

  // Candidates that arrive before their peer can take them.
  void tryAddRemoteICE(const std::string& remote, const std::shared_ptr<sessionPeer>& peer,
                       const std::string& candidate);
  void enqueueICE(const std::string& remote, const std::string& candidate);
  void flushPendingICE(const std::string& remote, const std::shared_ptr<sessionPeer>& peer);
  void clearPendingICE(const std::string& remote);

  // Incoming connections; onPeerDisconnected and shutdownPeer end an entry of either kind.
  void handleIncomingOffer(const std::string& remote, const std::string& offerSDP,
                           const std::string& offeredCode);
  void onPeerDisconnected(const std::string& remote, const std::weak_ptr<sessionPeer>& peer);
  void shutdownPeer(const std::string& remote, const std::shared_ptr<sessionPeer>& peer);

  // Puts `peer` into the table under `remote` and closes the peer it replaces. Once Stop has
  // begun nothing enters the table: `peer` is closed instead and the result is false.
  bool registerPeer(const std::string& remote, std::shared_ptr<sessionPeer> peer);

  // Sends one input event to the outbound connection of `remote`; what the remote view's input
  // callback calls, on the UI thread.
  void sendRemoteInput(const std::string& remote, const std::string& event);

  // Reads for tests.
  std::vector<std::string> pendingICEFor(const std::string& remote);
  std::shared_ptr<sessionPeer> peerFor(const std::string& remote);
  size_t tasksStarted() const { return tasks_.Started(); }

 private:
  void signalingLoop();
  // Waits `d`; false when the session stopped first.
  bool sleepFor(std::chrono::milliseconds d);
  // The steps shared by onPeerDisconnected and shutdownPeer; `close` is closed between posting
  // the view changes and the status.
  void endPeerEntry(const std::string& remote, const std::weak_ptr<sessionPeer>& peer,
                    const std::shared_ptr<sessionPeer>& close);

  void runAttempt(const std::shared_ptr<outboundAttempt>& at);
  p2p::PeerCallbacks attemptCallbacks(const std::shared_ptr<outboundAttempt>& at);
  void watchControlChannel(const std::shared_ptr<outboundAttempt>& at,
                           const std::shared_ptr<p2p::DataChannel>& dc);
  void onOutboundConnected(const std::shared_ptr<outboundAttempt>& at);
  void onOutboundDisconnected(const std::shared_ptr<outboundAttempt>& at);
  void onOutboundTimeout(const std::shared_ptr<outboundAttempt>& at);
  void stopAttemptTimer(outboundAttempt& at);
  void onOutboundMessage(const std::shared_ptr<outboundAttempt>& at, const std::string& msg,
                         std::chrono::steady_clock::time_point arrived);
  void startPings(const std::shared_ptr<outboundAttempt>& at,
                  const std::shared_ptr<p2p::DataChannel>& dc);
  void runPings(const std::shared_ptr<outboundAttempt>& at,
                const std::shared_ptr<p2p::DataChannel>& dc);
  void onPingEcho(outboundDiag& diag, const std::string& msg,
                  std::chrono::steady_clock::time_point arrived);
  void writeDiagHeader(outboundDiag& diag, const std::string& remote);

  const config::AppConfig& cfg_;
  SessionUi* const ui_;
  const SessionTimings timings_;
  const peerFactory newPeer_;

  std::mutex mu_;
  std::shared_ptr<signaling::Client> sig_;
  std::map<std::string, std::shared_ptr<sessionPeer>> peers_;
  std::map<std::string, std::vector<std::string>> pendingICE_;
  std::string outboundControlID_;
  std::string outboundRemoteID_;

  std::once_flag stopOnce_;
  // The session's context: cancelled by Stop; every dial, read loop, wait and host screen sender
  // of the session runs under it.
  std::stop_source stop_;
  // What the remote view's input callback reaches; Stop clears it. Both run on the UI thread.
  std::shared_ptr<std::atomic<sessionImpl*>> inputTarget_;

  taskGroup tasks_;
  base::SerialExecutor events_{"session-events"};
  base::SerialExecutor inbox_{"session-inbox"};
  std::unique_ptr<base::TimerService> timers_;
};

}  // namespace ui
