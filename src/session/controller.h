// The connection controller behind `session` (session.h): its tables, its queues and what the
// jobs of the session (admission.h, outbound_attempt.h, connection_test.h) share. Internal to the
// session and its tests.
//
// Locking: `mu_` guards sig_, entries_, pendingICE_, outbound_, outboundControlID_ and
// outboundRemoteID_. It is held only to read or change those fields, never across a network,
// peer, host or UI call, and no other lock is taken under it. Connections taken out of the table
// are closed after unlocking.
//
// Queues: the signaling loop runs on the runtime's signaling queue and handles answers and
// candidates there, one message at a time in arrival order. Everything else the session decides
// runs on the runtime's session queue through `events_`: offers (admission), the steps, state
// changes and time-outs of connections, messages to the signaling server. The WebRTC stack's
// callbacks only post there. Outbound pictures are put together on a queue of the session's own
// ("pictures-in"). Stop ends and joins all of them.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "base/remote_text.h"
#include "base/runtime.h"
#include "base/strand.h"
#include "config/config.h"
#include "host/platform.h"
#include "host/viewer_host.h"
#include "p2p/extension_port.h"
#include "p2p/peer.h"
#include "session/admission.h"
#include "session/session.h"
#include "session/session_ui.h"
#include "session/settings_cache.h"
#include "signaling/client.h"
#include "signaling/message.h"

namespace session {

class outboundAttempt;

// What the controller is built from besides its arguments; tests give stand-in peers and
// shorter host limits.
struct controllerParts {
  p2p::PeerFactory newPeer = p2p::WebRTCPeers();
  host::HostTimings hostTimings;
  // The extension port of the feature "video" for each connection, on either side; called only
  // when this side names the feature (its setting is on). Empty: no connection carries video.
  p2p::ExtensionPortFactory videoPorts;
};

// A weak reference to the peer of one connection, filled once the peer exists, for the callbacks
// that the peer itself holds (a strong one would keep the peer alive through its own callbacks).
class peerHolder {
 public:
  void Set(const std::shared_ptr<p2p::Peer>& peer) {
    std::lock_guard lock(mu_);
    peer_ = peer;
  }
  std::weak_ptr<p2p::Peer> Get() const {
    std::lock_guard lock(mu_);
    return peer_;
  }

 private:
  mutable std::mutex mu_;
  std::weak_ptr<p2p::Peer> peer_;
};

// Whether `a` still refers to the peer `b` (an expired reference matches nothing).
inline bool samePeer(const std::weak_ptr<p2p::Peer>& a, const std::shared_ptr<p2p::Peer>& b) {
  return b != nullptr && !a.owner_before(b) && !b.owner_before(a);
}
// Whether `a` and `b` were made from the same peer, expired or not; an empty reference (a peer
// not made yet) matches nothing.
inline bool samePeer(const std::weak_ptr<p2p::Peer>& a, const std::weak_ptr<p2p::Peer>& b) {
  const std::weak_ptr<p2p::Peer> none;
  bool made = a.owner_before(none) || none.owner_before(a);
  return made && !a.owner_before(b) && !b.owner_before(a);
}

class controller final : public session {
 public:
  controller(const config::AppConfig& cfg, SessionUi* ui, base::Runtime& runtime,
             host::Platform& platform, SessionTimings timings, controllerParts parts = {});
  ~controller() override;

  void Start() override;
  void Stop() override;
  bool QueryPeerOnline(const std::string& peer_id) override;
  void connectOutbound(const std::string& typed_peer_id, std::shared_ptr<attemptObserver> observer,
                       const std::string& access_code, bool remember) override;
  void DisconnectOutbound() override;
  base::Status SendOutboundFile(const std::string& file_name, std::string bytes) override;
  void RunDiagnostics(const std::string& typed_peer_id, const std::string& access_code) override;

  // What the jobs share.
  const config::AppConfig& cfg() const { return cfg_; }
  SessionUi& ui() { return *ui_; }
  base::Runtime& runtime() { return runtime_; }
  host::Platform& platform() { return platform_; }
  const SessionTimings& timings() const { return timings_; }
  const controllerParts& parts() const { return parts_; }
  // The ICE servers of the configuration, for every peer of the session.
  const p2p::PeerConfig& peerConfig() const { return peerConfig_; }
  settingsCache& settings() { return settings_; }
  // The session queue's share of this session: post handlers here, never anywhere else.
  base::Strand& events() { return events_; }
  base::SerialExecutor& picturesQueue() { return *pictures_; }
  // The session's context: cancelled by Stop.
  std::stop_token stopToken() const { return stop_.get_token(); }

  // The current signaling client, or null while not connected.
  std::shared_ptr<signaling::Client> signaling();
  void updateStatus(std::string text);
  void closePeersAfterSignalingLost();
  // The handler of the signaling read loop.
  void handleSignalMessage(const signaling::SignalMessage& m);

  // Candidates that arrive before their peer can take them.
  void tryAddRemoteICE(const std::string& remote, const std::shared_ptr<p2p::Peer>& peer,
                       const std::string& candidate);
  void enqueueICE(const std::string& remote, const std::string& candidate);
  void flushPendingICE(const std::string& remote, const std::shared_ptr<p2p::Peer>& peer);
  void clearPendingICE(const std::string& remote);

  // Puts `peer` (with the host object of an incoming connection) into the table under `remote`
  // and closes the connection it replaces. Once Stop has begun nothing enters the table: the
  // connection is closed instead and the result is false.
  bool registerPeer(const std::string& remote, std::shared_ptr<p2p::Peer> peer,
                    std::shared_ptr<host::ViewerHost> host = nullptr);
  // The end of a table entry of either kind: onPeerDisconnected when the connection went down,
  // shutdownPeer when the session ends it.
  void onPeerDisconnected(const std::string& remote, const std::weak_ptr<p2p::Peer>& peer);
  void shutdownPeer(const std::string& remote, const std::shared_ptr<p2p::Peer>& peer);

  // The outbound connection: one attempt (or connection) at a time, on the session queue.
  // beginOutbound ends the current one as endOutbound does and makes `at` the current one: its
  // number becomes outboundRemoteID_.
  void beginOutbound(const std::shared_ptr<outboundAttempt>& at);
  // Ends the current outbound connection as "Отключиться" does: its peer is shut down, or, when
  // it has gone already, the numbers are cleared with the view. `quiet`: no status when there is
  // nothing to end.
  void endOutbound(bool quiet);
  // Whether `at` is still the current attempt.
  bool isOutbound(const outboundAttempt* at);
  // `at` failed before its peer existed: it is no longer the current attempt.
  void dropOutbound(const outboundAttempt* at);
  // The connection of `at` came up: with `control` its number becomes the controlled one and the
  // remote view sends its input there; without, no input goes anywhere. False, with nothing
  // changed, when `at` is no longer the current attempt.
  bool takeControl(const outboundAttempt* at, bool control);

  // Sends one input event to the outbound connection of `remote`; what the remote view's input
  // callback calls, on the UI thread.
  void sendRemoteInput(const std::string& remote, const std::string& event);

  // Log lines that one remote peer can cause again and again, keyed by its number.
  base::LogRateLimiter& remoteLog() { return remoteLog_; }

  // Reads for tests.
  std::vector<std::string> pendingICEFor(const std::string& remote);
  std::shared_ptr<p2p::Peer> peerFor(const std::string& remote);
  // The remote numbers in the table.
  std::vector<std::string> peerNumbers();
  // Offers handed to admission and attempts started so far.
  size_t workStarted() const { return workStarted_; }
  void countWork() { ++workStarted_; }

 private:
  struct connection {
    std::shared_ptr<p2p::Peer> peer;
    std::shared_ptr<host::ViewerHost> host;  // incoming connections only
    // The peer first: its channel closes, so nothing of the host waits for room in it.
    void Close() {
      (void)peer->Close();
      if (host) host->Close();
    }
  };

  void signalingLoop();
  // Waits `d`; false when the session stopped first.
  bool sleepFor(std::chrono::milliseconds d);
  // The steps shared by onPeerDisconnected and shutdownPeer; `close` is closed between posting
  // the view changes and the status.
  void endPeerEntry(const std::string& remote, const std::weak_ptr<p2p::Peer>& peer,
                    const std::shared_ptr<p2p::Peer>& close);

  const config::AppConfig& cfg_;
  SessionUi* const ui_;
  base::Runtime& runtime_;
  host::Platform& platform_;
  const SessionTimings timings_;
  const controllerParts parts_;
  const p2p::PeerConfig peerConfig_;
  settingsCache settings_;

  std::mutex mu_;
  std::shared_ptr<signaling::Client> sig_;
  std::map<std::string, connection> entries_;
  std::map<std::string, std::vector<std::string>> pendingICE_;
  std::string outboundControlID_;
  std::string outboundRemoteID_;
  std::shared_ptr<outboundAttempt> outbound_;  // the attempt outboundRemoteID_ belongs to

  std::once_flag stopOnce_;
  // The session's context: cancelled by Stop; every dial, read loop, wait and host picture
  // stream of the session runs under it.
  std::stop_source stop_;
  // What the remote view's input callback reaches; Stop clears it. Both run on the UI thread.
  std::shared_ptr<std::atomic<controller*>> inputTarget_;
  std::atomic<size_t> workStarted_{0};
  base::LogRateLimiter remoteLog_{20, std::chrono::minutes(1)};

  base::Strand loop_;    // the signaling loop on the runtime's signaling queue
  base::Strand events_;  // this session's share of the runtime's session queue
  std::unique_ptr<base::SerialExecutor> pictures_;
  admission admission_;
};

}  // namespace session
