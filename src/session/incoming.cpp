// Viewers of this computer: the decision on an offer (access code or the user's permission), the
// host-side peer, and the end of a table entry of either kind.
#include <fmt/format.h>

#include <condition_variable>

#include "accesscode/accesscode.h"
#include "base/log.h"
#include "session/screen_sender_settings.h"
#include "session/session_impl.h"
#include "storage/program_settings.h"
#include "peerid/peerid_format.h"

namespace ui {
namespace {

constexpr char kReady[] = "Готово — можно принимать входящие и подключаться к другим";

// The one-slot hand-over of the user's answer: the dialog's callback sets it without waiting (only
// the first answer counts); the offer's task waits for it, or for the session to stop.
class permissionAnswer {
 public:
  void Set(bool allowed) {
    {
      std::lock_guard lock(mu_);
      if (value_) return;
      value_ = allowed;
    }
    cv_.notify_all();
  }
  // Nothing when the session stopped first.
  std::optional<bool> Wait(std::stop_token stop) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, stop, [this] { return value_.has_value(); });
    return value_;
  }

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::optional<bool> value_;
};

PermissionRequest permissionRequest(const std::string& remote) {
  return {.title = "Входящее подключение",
          .text = fmt::format(
              "К вам подключается компьютер с ID {}.\n\nРазрешить доступ к вашему экрану?",
              peerid::FormatPeerIDDisplay(remote)),
          .confirm = "Разрешить",
          .dismiss = "Отказать"};
}

}  // namespace

void sessionImpl::handleIncomingOffer(const std::string& remote, const std::string& offerSDP,
                                      const std::string& offeredCode) {
  auto client = signaling();
  if (!client) return;
  auto loaded = storage::LoadProgramSettings();
  storage::ProgramSettings settings =
      loaded ? *loaded : storage::DefaultProgramSettings();
  std::string hostCode = accesscode::Normalize(settings.HostAccessCode);
  std::string offered = accesscode::Normalize(offeredCode);

  if (!hostCode.empty() && accesscode::Equal(hostCode, offered)) {
    base::Logf("входящее подключение от {} — код доступа совпал, запрос не показываем", remote);
  } else {
    if (hostCode.empty() && !offered.empty()) {
      base::Logf(
          "входящее от {}: клиент передал код, но на этом ПК в настройках пустой код доступа "
          "(поле под вашим ID)",
          remote);
    }
    auto answer = std::make_shared<permissionAnswer>();
    ui_->ShowPermissionDialog(permissionRequest(remote),
                              [answer](bool allowed) { answer->Set(allowed); });
    std::optional<bool> allowed = answer->Wait(stop_.get_token());
    if (!allowed) return;  // the session stopped while the question was open
    if (!*allowed) {
      base::Log("входящее подключение отклонено");
      return;
    }
  }

  p2p::ScreenSenderConfig sender = screenSenderFromSettings(&settings);
  std::string description =
      storage::StreamModeDescriptionRU(storage::NormalizeStreamMode(settings.StreamMode));
  base::Logf("входящее WebRTC: режим передачи экрана = {} ({})", sender.Mode, description);

  auto holder = std::make_shared<peerHolder>();
  p2p::PeerCallbacks callbacks;
  callbacks.OnConnected = [this, remote, description] {
    events_.Post([this, remote, description] {
      updateStatus(fmt::format("входящее: подключено с {} — передача экрана: {}",
                               peerid::FormatPeerIDDisplay(remote), description));
    });
  };
  callbacks.OnDisconnected = [this, remote, holder] {
    events_.Post([this, remote, holder] { onPeerDisconnected(remote, holder->Get()); });
  };
  auto created = newPeer_(cfg_, std::move(callbacks), client);
  if (!created) {
    base::Log("NewPeer (incoming):", created.error());
    updateStatus("ошибка WebRTC (входящее)");
    return;
  }
  std::shared_ptr<sessionPeer> peer = std::move(*created);
  holder->Set(peer);
  if (!registerPeer(remote, peer)) return;

  auto answer = peer->HandleOfferAndCreateAnswer(stop_.get_token(), remote, offerSDP, sender);
  if (!answer) {
    base::Log("HandleOfferAndCreateAnswer:", answer.error());
    shutdownPeer(remote, peer);
    updateStatus("ошибка ответа WebRTC (входящее)");
    return;
  }
  if (auto sent = client->SendAnswer(remote, *answer); !sent) {
    base::Log("SendAnswer:", sent.error());
    shutdownPeer(remote, peer);
    return;
  }
  flushPendingICE(remote, peer);
}

void sessionImpl::onPeerDisconnected(const std::string& remote,
                                     const std::weak_ptr<sessionPeer>& peer) {
  endPeerEntry(remote, peer, nullptr);
}

void sessionImpl::shutdownPeer(const std::string& remote,
                               const std::shared_ptr<sessionPeer>& peer) {
  endPeerEntry(remote, peer, peer);
}

void sessionImpl::endPeerEntry(const std::string& remote, const std::weak_ptr<sessionPeer>& peer,
                               const std::shared_ptr<sessionPeer>& close) {
  std::shared_ptr<sessionPeer> removed;
  bool detachInput = false, clearPicture = false;
  size_t left = 0;
  {
    std::lock_guard lock(mu_);
    auto it = peers_.find(remote);
    if (it != peers_.end() && samePeer(peer, it->second)) {
      removed = std::move(it->second);
      peers_.erase(it);
    }
    if (!outboundControlID_.empty() && outboundControlID_ == remote) {
      outboundControlID_.clear();
      detachInput = true;
    }
    if (!outboundRemoteID_.empty() && outboundRemoteID_ == remote) {
      outboundRemoteID_.clear();
      clearPicture = true;
    }
    left = peers_.size();
  }
  if (detachInput) ui_->SetRemoteInput(nullptr);
  if (clearPicture) ui_->ClearRemotePicture();
  if (close) (void)close->Close();
  // A late report for an entry that is already gone changes nothing and says nothing: it would
  // replace a more telling status (a time-out, a set-up error, the loss of the signaling
  // connection) by "ready".
  if (!close && !removed && !detachInput && !clearPicture) return;
  updateStatus(left > 0 ? fmt::format("активных соединений: {}", left) : std::string(kReady));
  // `removed` is released here, outside the lock; a peer dropped from the table is closed with it.
}

}  // namespace ui
