// The session's life (creation, start, stop), the signaling loop and the routing of what arrives
// through it.
#include <fmt/format.h>

#include <condition_variable>

#include "base/gofmt.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/utf8.h"
#include "session/session_impl.h"
#include "signaling/owner_proof.h"
#include "storage/owner_secret.h"

namespace ui {
namespace {

constexpr char kReady[] = "Готово — можно принимать входящие и подключаться к другим";
constexpr char kWsWarning[] =
    "signaling: предупреждение: используется ws:// без TLS — для продакшена настройте wss:// (см. "
    "docs/security-hardening.md)";

// A missing key reads as an empty string, and the handlers below treat empty as absent: an offer
// or answer without SDP and an ICE message without a candidate are dropped.
std::string payloadValue(const signaling::SignalMessage& m, std::string_view key) {
  auto it = m.Payload.find(std::string(key));
  return it == m.Payload.end() ? std::string() : it->second;
}

// Proof that this installation owns its number, sent with every "register"; without a usable
// owner secret the registration goes without it (and a server that knows the number refuses it).
std::string ownerProofFor(const std::string& peerID) {
  // Loaded once per signaling loop, before the first dial, and reused by every redial.
  auto secret = storage::LoadOrCreateOwnerSecret();
  if (!secret) {
    base::Log("signaling: register without ownerProof:", secret.error());
    return {};
  }
  return signaling::OwnerProof(*secret, peerID);
}

}  // namespace

std::unique_ptr<session> newSession(const config::AppConfig& cfg, SessionUi* ui,
                                    SessionTimings timings) {
  return std::make_unique<sessionImpl>(cfg, ui, std::move(timings), webrtcPeers());
}

// inputTarget_ is a shared atomic pointer to this session; Stop sets it to null first, so any
// holder of the shared pointer sees null from then on.
sessionImpl::sessionImpl(const config::AppConfig& cfg, SessionUi* ui, SessionTimings timings,
                         peerFactory newPeer)
    : cfg_(cfg),
      ui_(ui),
      timings_(std::move(timings)),
      newPeer_(std::move(newPeer)),
      inputTarget_(std::make_shared<std::atomic<sessionImpl*>>(this)),
      timers_(std::make_unique<base::TimerService>()) {
  // A zero-delay task, queued at once, names the thread that runs the timer's callbacks.
  timers_->After(std::chrono::nanoseconds(0), [] { base::SetCurrentThreadName("session-timer"); });
}

sessionImpl::~sessionImpl() {
  // Stop runs its body once, so destroying a session already stopped does nothing more.
  Stop();
}

void sessionImpl::Start() {
  tasks_.Start("session-signal", [this] { signalingLoop(); });
}

// Order matters: cancel first (ends waits, dials and host senders), then close what the tables
// hold so blocked reads and sends fail, then join the tasks, let the state handlers they and the
// closed peers queued run out, and last drop the timers.
void sessionImpl::Stop() {
  std::call_once(stopOnce_, [this] {
    inputTarget_->store(nullptr);
    stop_.request_stop();
    // The tables are swapped out under the lock and closed outside it, so no Close runs while mu_
    // is held.
    std::map<std::string, std::shared_ptr<sessionPeer>> peers;
    std::shared_ptr<signaling::Client> sig;
    {
      std::lock_guard lock(mu_);
      peers.swap(peers_);
      sig.swap(sig_);
    }
    for (auto& [remote, peer] : peers) (void)peer->Close();
    if (sig) (void)sig->Close();
    tasks_.CloseAndJoin();
    events_.Drain();
    events_.Stop();
    inbox_.Stop();
    timers_.reset();
  });
}

std::shared_ptr<signaling::Client> sessionImpl::signaling() {
  std::lock_guard lock(mu_);
  return sig_;
}

void sessionImpl::updateStatus(std::string text) {
  ui_->PostStatus(std::move(text));
}

// Waits on a private condition variable whose predicate is never true, so only the timeout or a
// stop request ends the wait. It returns false when stopped, letting callers return at once; a
// zero delay returns at once.
bool sessionImpl::sleepFor(std::chrono::milliseconds d) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  std::stop_token stop = stop_.get_token();
  cv.wait_for(lock, stop, d, [] { return false; });
  return !stop.stop_requested();
}

void sessionImpl::signalingLoop() {
  std::stop_token ctx = stop_.get_token();
  if (base::TrimSpace(cfg_.SignalingURL).starts_with("ws://")) base::Log(kWsWarning);
  const std::string ownerProof = ownerProofFor(cfg_.PeerID);
  for (;;) {
    // Reset on each outer round, so after a lost connection the backoff starts again at the first
    // delay.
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
      // The index is clamped to the last entry. With the defaults, failures 0 to 5 wait 1, 2, 4,
      // 8, 16 and 30 seconds and every later one 30 seconds; an empty list retries without
      // waiting.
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
    // If Stop ran before the lock was taken, it found no client in sig_, so the loop must close
    // this one itself.
    if (ctx.stop_requested()) {
      (void)client->Close();
      return;
    }
    updateStatus(kReady);
    // Blocks until the connection ends or the stop is requested; each message is handled on this
    // loop's thread.
    client->ReadLoop(ctx, [this](const signaling::SignalMessage& m) { handleSignalMessage(m); });
    base::Log("signaling ReadLoop завершён");
    bool lost = false;
    {
      std::lock_guard lock(mu_);
      // The client still being in sig_ means the connection was lost rather than taken by Stop, so
      // this loop closes it and the peers.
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
    // A stop during the pause ends the loop; otherwise it redials.
    if (!sleepFor(timings_.pause_after_loss)) return;
  }
}

// Empties the peer table, the pending candidates and the outbound IDs under the lock, closes the
// peers outside it, then clears the remote input and picture in the UI.
void sessionImpl::closePeersAfterSignalingLost() {
  std::map<std::string, std::shared_ptr<sessionPeer>> peers;
  {
    std::lock_guard lock(mu_);
    peers.swap(peers_);
    pendingICE_.clear();
    outboundControlID_.clear();
    outboundRemoteID_.clear();
  }
  for (auto& [remote, peer] : peers) (void)peer->Close();
  ui_->SetRemoteInput(nullptr);
  ui_->ClearRemotePicture();
  updateStatus("Переподключение к сети… Предыдущие сеансы закрыты.");
}

bool sessionImpl::QueryPeerOnline(const std::string& peer_id) {
  // An empty ID or no signaling connection gives false without touching the network; a failed
  // query also gives false.
  std::string id = base::TrimSpaceCopy(peer_id);
  auto client = signaling();
  if (!client || id.empty()) return false;
  auto online = client->QueryPresence(id);
  return online && *online;
}

void sessionImpl::handleSignalMessage(const signaling::SignalMessage& m) {
  // An error message shows its text as the status, if it has any; types not handled below are
  // ignored.
  if (m.Type == signaling::TypeError) {
    if (!m.Error.empty()) updateStatus(m.Error);
    return;
  }
  if (m.Type == signaling::TypeOffer) {
    std::string sdp = payloadValue(m, signaling::KeySDP);
    if (sdp.empty()) return;
    // Handled on a separate task so the read loop keeps reading; the lambda copies remote, SDP and
    // access code because the message is only borrowed for this call.
    tasks_.Start("session-offer",
                 [this, remote = m.PeerID, sdp = std::move(sdp),
                  code = payloadValue(m, signaling::KeyAccessCode)] {
                   handleIncomingOffer(remote, sdp, code);
                 });
    return;
  }
  if (m.Type == signaling::TypeAnswer) {
    std::string sdp = payloadValue(m, signaling::KeySDP);
    if (sdp.empty()) return;
    auto peer = peerFor(m.PeerID);
    if (!peer) {
      base::Logf("answer от неизвестного пира {}, игнор", m.PeerID);
      return;
    }
    // Waiting candidates are flushed only after the answer is applied; on failure they stay
    // queued.
    if (auto applied = peer->ApplyAnswer(sdp); !applied) {
      base::Log("ApplyAnswer:", applied.error());
      updateStatus("ошибка WebRTC (answer): " + applied.error().message());
      return;
    }
    flushPendingICE(m.PeerID, peer);
    return;
  }
  if (m.Type == signaling::TypeICE) {
    std::string candidate = payloadValue(m, signaling::KeyCandidate);
    if (candidate.empty()) return;
    // Passed even when no peer is registered for that ID, in which case peerFor gives null.
    tryAddRemoteICE(m.PeerID, peerFor(m.PeerID), candidate);
  }
}

std::shared_ptr<sessionPeer> sessionImpl::peerFor(const std::string& remote) {
  std::lock_guard lock(mu_);
  auto it = peers_.find(remote);
  return it == peers_.end() ? nullptr : it->second;
}

bool sessionImpl::registerPeer(const std::string& remote, std::shared_ptr<sessionPeer> peer) {
  std::shared_ptr<sessionPeer> replaced;
  bool stopping = false;
  {
    std::lock_guard lock(mu_);
    // Stop asks for the stop before it empties the table, so a peer put in after that would
    // never be closed by it.
    if (stop_.stop_requested()) {
      stopping = true;
    } else {
      // The old peer for the same remote, if any, is returned here and closed after the lock is
      // released.
      replaced = std::exchange(peers_[remote], peer);
    }
  }
  if (stopping) {
    (void)peer->Close();
    return false;
  }
  if (replaced) (void)replaced->Close();
  return true;
}

}  // namespace ui
