// The connection controller behind `session` (session.h): its tables, its queues and what the
// jobs of the session (admission.h, outbound_attempt.h, connection_test.h) share. Internal to the
// session and its tests.
//
// Locking: `mu_` guards sig_, entries_, pendingICE_, earlyICE_, offersInFlight_, outbound_,
// outboundControlID_ and outboundRemoteID_. It is held only to read or change those fields, never
// across a network, peer, host or UI call, and no other lock is taken under it. Connections taken
// out of the table are closed after unlocking.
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
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "base/byte_budget.h"
#include "base/remote_text.h"
#include "base/runtime.h"
#include "base/strand.h"
#include "config/config.h"
#include "host/platform.h"
#include "host/viewer_host.h"
#include "p2p/extension_port.h"
#include "p2p/extension_port_adapter.h"
#include "p2p/peer.h"
#include "session/admission.h"
#include "session/input_hold.h"
#include "session/session.h"
#include "session/session_ui.h"
#include "session/settings_cache.h"
#include "session/viewer_extensions.h"
#include "signaling/client.h"
#include "signaling/message.h"

namespace session {

class outboundAttempt;

// What the controller is built from besides its arguments; tests give stand-in peers, shorter
// host limits and a clock of their own for admission's penalties.
struct controllerParts {
  p2p::PeerFactory newPeer = p2p::WebRTCPeers();
  host::HostTimings hostTimings;
  // The extension port of the feature "video" for each connection, on either side, made over the
  // connection's extension channel; called only when this side names the feature (its setting is
  // on). Empty: no connection carries video. Tests put an in-memory pair of ports here.
  p2p::ExtensionPortFactory videoPorts = p2p::VideoPortsOverExtensions();
  std::function<std::chrono::steady_clock::time_point()> now = &std::chrono::steady_clock::now;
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
  base::Result<fileReceipt> SendOutboundFile(const std::string& file_name, std::string bytes,
                                             fileProgress progress) override;
  void CancelOutboundFile() override;
  void LocalClipboardChanged(const std::string& text) override;
  void ChooseRemoteMonitor(int index) override;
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

  // Candidates that arrive before their peer can take them (pending_ice.cpp). They wait only for
  // a number with an offer or a connection in flight (an offer being admitted, an entry in the
  // table): at most kMaxWaitingCandidates per number, and until that offer and entry have ended.
  // A candidate message above kMaxCandidateBytes is dropped unread. Candidates for a number with
  // nothing in flight (a viewer may trickle its first ones before its offer) wait in one small
  // pool of kMaxEarlyICEBytes in all, oldest dropped first, until an offer of their number
  // takes them over. Drops are logged once a minute per number.
  static constexpr size_t kMaxWaitingCandidates = 64;
  static constexpr size_t kMaxCandidateBytes = 64 * 1024;
  static constexpr size_t kMaxEarlyICEBytes = 64 * 1024;
  void tryAddRemoteICE(const std::string& remote, const std::shared_ptr<p2p::Peer>& peer,
                       const std::string& candidate);
  void enqueueICE(const std::string& remote, const std::string& candidate);
  void flushPendingICE(const std::string& remote, const std::shared_ptr<p2p::Peer>& peer);
  void clearPendingICE(const std::string& remote);

  // An offer of `remote` is in flight from the moment the signaling loop reads it
  // (beginOffer, which also takes over the number's early candidates) until admission is done with
  // it (offerDone: refused, or admitted and its candidates flushed).
  void beginOffer(const std::string& remote);
  void offerDone(const std::string& remote);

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
  // The extension channel of the outbound connection to `remote` through `peer`, kept with its
  // table entry (and closed with it); nothing when the entry is no longer that peer's.
  void attachExtensions(const std::string& remote, const std::weak_ptr<p2p::Peer>& peer,
                        std::shared_ptr<viewerExtensions> ext);

  // Text from another computer's clipboard (a viewer of this one, or the computer this one
  // controls), on the connection's queue: onto this computer's clipboard, unless sharing is off.
  void remoteClipboard(std::string text);
  // Whether this computer shares its clipboard at all (the settings' switch).
  bool sharesClipboard();

  // Sends one input event to the outbound connection of `remote`; what the remote view's input
  // callback calls, on the UI thread.
  void sendRemoteInput(const std::string& remote, const std::string& event);
  // sendRemoteInput past the hold of a file under way (its held events, after the file).
  void sendInputNow(const std::string& remote, const std::string& event);

  // Log lines that one remote peer can cause again and again, keyed by its number.
  base::LogRateLimiter& remoteLog() { return remoteLog_; }

  // Reads for tests.
  std::vector<std::string> pendingICEFor(const std::string& remote);
  size_t earlyICEBytes();
  // On the session queue.
  const admission& admissionForTests() const { return admission_; }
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
    std::shared_ptr<viewerExtensions> ext;   // outbound connections, once the channel exists
    // The peer first: its channel closes, so nothing of the host waits for room in it.
    void Close() {
      (void)peer->Close();
      if (host) host->Close();
      if (ext) ext->Close();
    }
  };

  void signalingLoop();
  // Waits `d`; false when the session stopped first.
  bool sleepFor(std::chrono::milliseconds d);
  // Whether `remote` has an offer or a table entry; under mu_.
  bool inFlightLocked(const std::string& remote) const;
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
  std::deque<std::pair<std::string, std::string>> earlyICE_;  // (number, candidate), oldest first
  size_t earlyICEBytes_ = 0;
  std::map<std::string, size_t> offersInFlight_;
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
  // Offers read and not yet taken up by admission: SDP texts from outside, bounded.
  static constexpr size_t kMaxQueuedOfferBytes = size_t(4) << 20;
  base::ByteBudget queuedOffers_{kMaxQueuedOfferBytes};
  base::LogRateLimiter remoteLog_{20, std::chrono::minutes(1)};
  // Lines of dropped candidates and offers, caused by one remote number: once a minute each.
  base::LogRateLimiter dropLog_{1, std::chrono::minutes(1)};

  // The file under way to the outbound connection: its input held back, its stop.
  inputHold fileHold_;
  std::mutex fileMu_;  // guards fileStop_ only; nothing else is taken under it
  std::stop_source fileStop_;

  // The last clipboard text sent or received: the same text is not sent again, so a text put on
  // the clipboard from the other side never travels back.
  std::mutex clipMu_;  // guards clipLast_ only
  std::string clipLast_;
  bool clipTooBigLogged_ = false;

  base::Strand loop_;    // the signaling loop on the runtime's signaling queue
  base::Strand events_;  // this session's share of the runtime's session queue
  std::unique_ptr<base::SerialExecutor> pictures_;
  admission admission_;
};

}  // namespace session
