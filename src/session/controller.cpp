// The session's life (creation, start, stop), the signaling loop, the routing of what arrives
// through it, and the table of connections.
#include "session/controller.h"

#include <fmt/format.h>

#include <condition_variable>

#include "base/gofmt.h"
#include "base/log.h"
#include "base/on_queue.h"
#include "base/remote_text.h"
#include "base/utf8.h"
#include "session/ice_servers.h"
#include "session/outbound_attempt.h"
#include "signaling/owner_proof.h"
#include "storage/owner_secret.h"

namespace session {
namespace {

constexpr char kReady[] = "Готово — можно принимать входящие и подключаться к другим";
constexpr char kWsWarning[] =
    "signaling: предупреждение: используется ws:// без TLS — для продакшена настройте wss:// (см. "
    "docs/security-hardening.md)";

std::string payloadValue(const signaling::SignalMessage& m, std::string_view key) {
  auto it = m.Payload.find(std::string(key));
  return it == m.Payload.end() ? std::string() : it->second;
}

// Proof that this installation owns its number, sent with every "register"; without a usable
// owner secret the registration goes without it (and a server that knows the number refuses it).
std::string ownerProofFor(const std::string& peerID) {
  auto secret = storage::LoadOrCreateOwnerSecret();
  if (!secret) {
    base::Log("signaling: register without ownerProof:", secret.error());
    return {};
  }
  return signaling::OwnerProof(*secret, peerID);
}

}  // namespace

std::unique_ptr<session> newSession(const config::AppConfig& cfg, SessionUi* ui,
                                    base::Runtime& runtime, host::Platform& platform,
                                    SessionTimings timings) {
  return std::make_unique<controller>(cfg, ui, runtime, platform, std::move(timings));
}

controller::controller(const config::AppConfig& cfg, SessionUi* ui, base::Runtime& runtime,
                       host::Platform& platform, SessionTimings timings, controllerParts parts)
    : cfg_(cfg),
      ui_(ui),
      runtime_(runtime),
      platform_(platform),
      timings_(std::move(timings)),
      parts_(std::move(parts)),
      peerConfig_{BuildICEServers(cfg)},
      settings_(config::SettingsPath()),
      inputTarget_(std::make_shared<std::atomic<controller*>>(this)),
      loop_(runtime.signaling()),
      events_(runtime.session()),
      pictures_(runtime.NewConnectionQueue("pictures-in")),
      admission_(*this) {}

controller::~controller() {
  Stop();
}

void controller::Start() {
  loop_.Post([this] { signalingLoop(); });
}

// Order matters: cancel first (ends waits, dials and picture streams), then close what the table
// holds so blocked reads and sends fail, then let the signaling loop return, let the handlers the
// closed connections queued run out, and last cut the session off its queues.
void controller::Stop() {
  std::call_once(stopOnce_, [this] {
    inputTarget_->store(nullptr);
    stop_.request_stop();
    std::map<std::string, connection> entries;
    std::shared_ptr<signaling::Client> sig;
    {
      std::lock_guard lock(mu_);
      entries.swap(entries_);
      sig.swap(sig_);
    }
    for (auto& [remote, conn] : entries) conn.Close();
    if (sig) (void)sig->Close();
    loop_.Close();
    events_.Drain();
    events_.Close();
    pictures_->Stop();
  });
}

std::shared_ptr<signaling::Client> controller::signaling() {
  std::lock_guard lock(mu_);
  return sig_;
}

void controller::updateStatus(std::string text) {
  ui_->PostStatus(std::move(text));
}

bool controller::sleepFor(std::chrono::milliseconds d) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  std::stop_token stop = stop_.get_token();
  cv.wait_for(lock, stop, d, [] { return false; });
  return !stop.stop_requested();
}

void controller::signalingLoop() {
  VELMIRA_DCHECK_ON(loop_);
  std::stop_token ctx = stop_.get_token();
  if (base::TrimSpace(cfg_.SignalingURL).starts_with("ws://")) base::Log(kWsWarning);
  const std::string ownerProof = ownerProofFor(cfg_.PeerID);
  for (;;) {
    size_t attempt = 0;
    std::shared_ptr<signaling::Client> client;
    while (!client) {
      if (ctx.stop_requested()) return;
      auto dialed =
          signaling::Client::Dial(ctx, cfg_.SignalingURL, cfg_.PeerID, cfg_.SignalingPresenceToken,
                                  cfg_.SignalingRegisterSecret, cfg_.SignalingTLSPinSHA256,
                                  ownerProof);
      if (dialed) {
        client = std::move(*dialed);
        break;
      }
      base::Log("signaling dial error:", dialed.error());
      const auto& delays = timings_.dial_backoff;
      auto delay = delays.empty() ? std::chrono::milliseconds(0)
                                  : delays[std::min(attempt, delays.size() - 1)];
      ++attempt;
      updateStatus(fmt::format("Нет связи с сервером. Повтор через {}…", base::LogText(delay)));
      if (!sleepFor(delay)) return;
    }
    {
      std::lock_guard lock(mu_);
      // Stop has already taken what there was: this client is the loop's own to close.
      if (!ctx.stop_requested()) sig_ = client;
    }
    if (ctx.stop_requested()) {
      (void)client->Close();
      return;
    }
    updateStatus(kReady);
    client->ReadLoop(ctx, [this](const signaling::SignalMessage& m) { handleSignalMessage(m); });
    base::Log("signaling ReadLoop завершён");
    bool lost = false;
    {
      std::lock_guard lock(mu_);
      if (sig_ == client) {
        sig_ = nullptr;
        lost = true;
      }
    }
    // Otherwise Stop took the client over and closed it.
    if (lost) {
      (void)client->Close();
      closePeersAfterSignalingLost();
    }
    if (ctx.stop_requested()) return;
    if (!sleepFor(timings_.pause_after_loss)) return;
  }
}

void controller::closePeersAfterSignalingLost() {
  VELMIRA_DCHECK_ON(loop_);
  std::map<std::string, connection> entries;
  {
    std::lock_guard lock(mu_);
    entries.swap(entries_);
    pendingICE_.clear();
    earlyICE_.clear();
    earlyICEBytes_ = 0;
    outboundControlID_.clear();
    outboundRemoteID_.clear();
    outbound_.reset();
  }
  for (auto& [remote, conn] : entries) conn.Close();
  ui_->SetRemoteInput(nullptr);
  ui_->ClearRemotePicture();
  updateStatus("Переподключение к сети… Предыдущие сеансы закрыты.");
}

bool controller::QueryPeerOnline(const std::string& peer_id) {
  std::string id = base::TrimSpaceCopy(peer_id);
  auto client = signaling();
  if (!client || id.empty()) return false;
  auto online = client->QueryPresence(id);
  return online && *online;
}

void controller::handleSignalMessage(const signaling::SignalMessage& m) {
  if (m.Type == signaling::TypeError) {
    if (!m.Error.empty()) updateStatus(m.Error);
    return;
  }
  if (m.Type == signaling::TypeOffer) {
    std::string sdp = payloadValue(m, signaling::KeySDP);
    if (sdp.empty()) return;
    std::string code = payloadValue(m, signaling::KeyAccessCode);
    // Admission takes offers up far faster than they can arrive, unless the session queue is
    // held up (a stalled write to the server); meanwhile what waits is bounded.
    const size_t cost = sdp.size() + code.size() + m.PeerID.size() + base::kQueuedMessageOverhead;
    if (!queuedOffers_.TryTake(cost)) {
      dropLog_.Logf("offer " + m.PeerID, "входящее от {} отклонено: очередь предложений полна",
                    base::QuoteRemoteID(m.PeerID));
      return;
    }
    countWork();
    beginOffer(m.PeerID);
    events_.Post([this, remote = m.PeerID, sdp = std::move(sdp), code = std::move(code), cost] {
      queuedOffers_.Give(cost);
      admission_.handleIncomingOffer(remote, sdp, code);
    });
    return;
  }
  if (m.Type == signaling::TypeAnswer) {
    std::string sdp = payloadValue(m, signaling::KeySDP);
    if (sdp.empty()) return;
    auto peer = peerFor(m.PeerID);
    if (!peer) {
      remoteLog_.Logf(m.PeerID, "answer от неизвестного пира {}, игнор",
                      base::QuoteRemoteID(m.PeerID));
      return;
    }
    if (auto applied = peer->ApplyAnswer(sdp); !applied) {
      // The stack's parse errors quote the remote SDP: escaped and cut, in the log and the status.
      std::string error = base::QuoteRemote(applied.error().message());
      remoteLog_.Log(m.PeerID, "ApplyAnswer:", error);
      updateStatus("ошибка WebRTC (answer): " + error);
      return;
    }
    flushPendingICE(m.PeerID, peer);
    return;
  }
  if (m.Type == signaling::TypeICE) {
    std::string candidate = payloadValue(m, signaling::KeyCandidate);
    if (candidate.empty()) return;
    tryAddRemoteICE(m.PeerID, peerFor(m.PeerID), candidate);
  }
}

std::shared_ptr<p2p::Peer> controller::peerFor(const std::string& remote) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(remote);
  return it == entries_.end() ? nullptr : it->second.peer;
}

std::vector<std::string> controller::peerNumbers() {
  std::lock_guard lock(mu_);
  std::vector<std::string> numbers;
  for (const auto& [remote, conn] : entries_) numbers.push_back(remote);
  return numbers;
}

bool controller::registerPeer(const std::string& remote, std::shared_ptr<p2p::Peer> peer,
                              std::shared_ptr<host::ViewerHost> host) {
  connection conn{std::move(peer), std::move(host)};
  std::optional<connection> replaced;
  bool stopping = false;
  {
    std::lock_guard lock(mu_);
    // Stop asks for the stop before it empties the table, so a connection put in after that
    // would never be closed by it.
    if (stop_.stop_requested()) {
      stopping = true;
    } else if (auto it = entries_.find(remote); it != entries_.end()) {
      replaced = std::exchange(it->second, conn);
    } else {
      entries_.emplace(remote, conn);
    }
  }
  if (stopping) {
    conn.Close();
    return false;
  }
  if (replaced) replaced->Close();
  return true;
}

void controller::onPeerDisconnected(const std::string& remote,
                                    const std::weak_ptr<p2p::Peer>& peer) {
  endPeerEntry(remote, peer, nullptr);
}

void controller::shutdownPeer(const std::string& remote, const std::shared_ptr<p2p::Peer>& peer) {
  endPeerEntry(remote, peer, peer);
}

void controller::endPeerEntry(const std::string& remote, const std::weak_ptr<p2p::Peer>& peer,
                              const std::shared_ptr<p2p::Peer>& close) {
  std::optional<connection> removed;
  bool detachInput = false, clearPicture = false;
  size_t left = 0;
  {
    std::lock_guard lock(mu_);
    auto it = entries_.find(remote);
    if (it != entries_.end() && samePeer(peer, it->second.peer)) {
      removed = std::move(it->second);
      entries_.erase(it);
      // Candidates that waited for this connection go with it.
      if (!inFlightLocked(remote)) pendingICE_.erase(remote);
    }
    // Only the end of the outbound connection's own peer ends it: an earlier peer of the same
    // number (replaced by a new attempt) reports its end late and must leave the new one alone.
    if (outbound_ && samePeer(peer, outbound_->peer())) {
      outbound_.reset();
      if (!outboundControlID_.empty() && outboundControlID_ == remote) {
        outboundControlID_.clear();
        detachInput = true;
      }
      if (!outboundRemoteID_.empty() && outboundRemoteID_ == remote) {
        outboundRemoteID_.clear();
        clearPicture = true;
      }
    }
    left = entries_.size();
  }
  if (detachInput) ui_->SetRemoteInput(nullptr);
  if (clearPicture) ui_->ClearRemotePicture();
  if (close && removed) {
    removed->Close();  // the peer with its host object
  } else if (close) {
    (void)close->Close();
  }
  // A late report for an entry that is already gone changes nothing and says nothing: it would
  // replace a more telling status (a time-out, a set-up error, the loss of the signaling
  // connection) by "ready".
  if (close || removed || detachInput || clearPicture) {
    updateStatus(left > 0 ? fmt::format("активных соединений: {}", left) : std::string(kReady));
  }
  // A connection that went down on its own is closed once it is out of the table.
  if (removed && !close) removed->Close();
}

}  // namespace session
