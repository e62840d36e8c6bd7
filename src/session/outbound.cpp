// This computer as the viewer: the one outbound connection (or connection test), its input and
// its files.
#include <fmt/format.h>

#include "accesscode/accesscode.h"
#include "base/log.h"
#include "base/utf8.h"
#include "p2p/file_transfer.h"
#include "p2p/messages.h"
#include "p2p/ping.h"
#include "session/session_impl.h"
#include "storage/program_settings.h"
#include "peerid/peerid_format.h"

namespace ui {
namespace {

constexpr char kHintBadCode[] = "код доступа не прошёл проверку формата.";
constexpr char kHintNoSignaling[] =
    "сигнальный сервер не подключён (signaling == nil). Дождитесь строки «можно принимать "
    "входящие…».";
constexpr char kHintSendOffer[] =
    "SendOffer не отправлен — WebSocket к сигналингу оборван или закрыт. Дождитесь статуса "
    "«сигнальный сервер подключён» или перезапустите приложение.";
constexpr char kHintTimeout[] =
    "таймаут 45 с — PeerConnection не дошёл до connected (нет ответа или ICE не собрался).";
constexpr char kHintICEDisconnected[] =
    "ICE disconnected — сеть прервала или peer закрыл соединение.";
constexpr char kHintICEFailed[] =
    "ICE failed — проверьте TURN, NAT/firewall на обоих ПК, что удалённый peer в сети с тем же "
    "signalingUrl.";
constexpr char kHintPCFailed[] =
    "PeerConnection failed — смотрите ICE выше; часто нужен рабочий TURN и открытый UDP.";

// A set-up failure of a connection test: the hint, the step line and the verdict.
void failTest(outboundDiag* diag, const std::string& text) {
  if (diag == nullptr) return;
  diag->setFailHint(text);
  diag->logStep(text);
  diag->closeLog();
}

// A connection test refused before its attempt started: the hint, a plain line and the verdict.
void refuseTest(outboundDiag* diag, std::string_view hint, std::string_view line) {
  if (diag == nullptr) return;
  diag->setFailHint(hint);
  diag->logf(line);
  diag->closeLog();
}

}  // namespace

void sessionImpl::connectOutbound(const std::string& typed_peer_id,
                                  std::shared_ptr<outboundDiag> diag,
                                  const std::string& access_code, bool remember) {
  std::string remote = peerid::NormalizePeerID(typed_peer_id);
  if (remote.empty()) {
    if (!diag) updateStatus("Укажите ID удалённого компьютера");
    return;
  }
  if (remote == cfg_.PeerID) {
    updateStatus("Нельзя подключиться к своему же ID");
    return;
  }
  std::string code = accesscode::Normalize(access_code);
  if (!code.empty() && !accesscode::IsValidHostCode(code)) {
    updateStatus("Пароль: ровно 6 символов — русские буквы и цифры, минимум одна заглавная");
    refuseTest(diag.get(), kHintBadCode, "[+0s] неверный формат кода доступа");
    return;
  }
  auto client = signaling();
  if (!client) {
    updateStatus("Ещё нет связи с сервером — подождите «Готово» внизу и нажмите снова");
    refuseTest(diag.get(), kHintNoSignaling, "[+0s] ошибка: signaling == nil");
    return;
  }
  auto at = std::make_shared<outboundAttempt>();
  at->remote = remote;
  at->code = code;
  at->remember = remember;
  at->diag = std::move(diag);
  at->client = std::move(client);
  tasks_.Start("session-attempt", [this, at] { runAttempt(at); });
}

void sessionImpl::runAttempt(const std::shared_ptr<outboundAttempt>& at) {
  const std::string& remote = at->remote;
  outboundDiag* diag = at->diag.get();
  {
    std::lock_guard lock(mu_);
    outboundRemoteID_ = remote;
  }
  updateStatus((diag ? "Проверяем связь с " : "Подключаемся к ") + peerid::FormatPeerIDDisplay(remote) +
               "…");
  clearPendingICE(remote);

  auto created = newPeer_(cfg_, attemptCallbacks(at), at->client);
  if (!created) {
    base::Log("NewPeer (outgoing):", created.error());
    {
      std::lock_guard lock(mu_);
      if (outboundRemoteID_ == remote) outboundRemoteID_.clear();
    }
    updateStatus("ошибка WebRTC");
    failTest(diag, "NewPeer: " + created.error().message());
    return;
  }
  std::shared_ptr<sessionPeer> peer = std::move(*created);
  at->peer.Set(peer);
  if (!registerPeer(remote, peer)) {
    if (diag) diag->closeLog();
    return;
  }

  auto offer = peer->CreateOfferAndSetLocal(stop_.get_token(), cfg_.PeerID, remote);
  if (!offer) {
    base::Log("CreateOfferAndSetLocal:", offer.error());
    shutdownPeer(remote, peer);
    updateStatus("ошибка создания offer");
    failTest(diag, "CreateOfferAndSetLocal: " + offer.error().message());
    return;
  }
  if (diag) diag->logStep("SDP offer создан и установлен локально (SetLocalDescription)");
  if (auto dc = peer->DataChannel()) watchControlChannel(at, dc);

  if (auto sent = at->client->SendOffer(remote, *offer, at->code); !sent) {
    base::Log("SendOffer:", sent.error());
    shutdownPeer(remote, peer);
    updateStatus("ошибка отправки offer");
    if (diag) {
      diag->setFailHint(kHintSendOffer);
      diag->logStep("SendOffer: " + sent.error().message());
      diag->logf(
          "       подсказка: при wsasend/aborted на :443 — сигнальный WebSocket мёртв; в новых "
          "сборках — авто-переподключение.");
      diag->closeLog();
    }
    return;
  }
  if (diag) diag->logStep("Offer отправлен по signaling (ожидаем answer и ICE от удалённого peer)");

  auto id = timers_->After(timings_.attempt_timeout, [this, at] {
    events_.Post([this, at] { onOutboundTimeout(at); });
  });
  std::lock_guard lock(at->timerMu);
  at->timer = id;
}

// The stack calls these on its own thread: they only queue the handlers, in the stack's order.
p2p::PeerCallbacks sessionImpl::attemptCallbacks(const std::shared_ptr<outboundAttempt>& at) {
  p2p::PeerCallbacks cb;
  cb.OnConnected = [this, at] { events_.Post([this, at] { onOutboundConnected(at); }); };
  cb.OnDisconnected = [this, at] { events_.Post([this, at] { onOutboundDisconnected(at); }); };
  if (!at->diag) return cb;
  cb.OnICE = [this, diag = at->diag](p2p::ICEConnectionState s) {
    events_.Post([diag, s] {
      diag->logStep("ICE: " + std::string(p2p::StateName(s)));
      if (s == p2p::ICEConnectionState::Disconnected) diag->setFailHint(kHintICEDisconnected);
      if (s == p2p::ICEConnectionState::Failed) diag->setFailHint(kHintICEFailed);
    });
  };
  cb.OnPCState = [this, diag = at->diag](p2p::PeerConnectionState s) {
    events_.Post([diag, s] {
      diag->logStep("PeerConnection: " + std::string(p2p::StateName(s)));
      if (s == p2p::PeerConnectionState::Failed) diag->setFailHint(kHintPCFailed);
    });
  };
  return cb;
}

void sessionImpl::watchControlChannel(const std::shared_ptr<outboundAttempt>& at,
                                      const std::shared_ptr<p2p::DataChannel>& dc) {
  // The stack's thread only copies the message; receivers decode on the inbox thread.
  dc->OnMessage([this, at](const p2p::DataChannelMessage& m) {
    if (!m.binary) return;
    auto arrived = std::chrono::steady_clock::now();
    inbox_.Post([this, at, msg = std::string(m.data), arrived] {
      onOutboundMessage(at, msg, arrived);
    });
  });
  if (!at->diag) return;
  if (dc->State() == p2p::ReadyState::Open) {
    at->diag->logStep("DataChannel «control» уже open — запуск ping");
    startPings(at, dc);
    return;
  }
  std::weak_ptr<p2p::DataChannel> weak = dc;
  dc->OnOpen([this, at, weak] {
    events_.Post([this, at, weak] {
      auto channel = weak.lock();
      if (!channel) return;
      at->diag->logStep("DataChannel «control» открыт — запуск ping");
      startPings(at, channel);
    });
  });
}

void sessionImpl::stopAttemptTimer(outboundAttempt& at) {
  std::optional<base::TimerService::Id> id;
  {
    std::lock_guard lock(at.timerMu);
    id = std::exchange(at.timer, std::nullopt);
  }
  if (id) timers_->Cancel(*id);
}

void sessionImpl::onOutboundConnected(const std::shared_ptr<outboundAttempt>& at) {
  stopAttemptTimer(*at);
  at->connected = true;
  const std::string& remote = at->remote;
  std::string shown = peerid::FormatPeerIDDisplay(remote);
  if (at->diag) {
    at->diag->markConnected();
    at->diag->logStep("OnConnected: PeerConnection в состоянии connected");
    updateStatus(
        fmt::format("проверка: канал установлен с {} — см. лог connection_test.log", shown));
    return;
  }
  auto settings = storage::LoadProgramSettings();
  if (settings && settings->OutboundViewerOnly) {
    updateStatus(fmt::format("Подключено к {} — только просмотр", shown));
    {
      std::lock_guard lock(mu_);
      outboundControlID_.clear();
    }
    ui_->SetRemoteInput(nullptr);
  } else {
    updateStatus(fmt::format("Подключено к {} — щёлкните по экрану для управления", shown));
    {
      std::lock_guard lock(mu_);
      outboundControlID_ = remote;
    }
    ui_->SetRemoteInput([target = inputTarget_, remote](std::string event) {
      if (sessionImpl* s = target->load()) s->sendRemoteInput(remote, event);
    });
  }
  ui_->AfterOutboundConnect(remote, at->code, at->remember);
}

void sessionImpl::onOutboundDisconnected(const std::shared_ptr<outboundAttempt>& at) {
  stopAttemptTimer(*at);
  at->connected = false;
  if (at->diag) {
    at->diag->logStep("сессия завершена (отключение или ошибка WebRTC)");
    at->diag->closeLog();
  }
  onPeerDisconnected(at->remote, at->peer.Get());
}

void sessionImpl::onOutboundTimeout(const std::shared_ptr<outboundAttempt>& at) {
  std::shared_ptr<sessionPeer> peer = peerFor(at->remote);
  if (!peer || !samePeer(at->peer.Get(), peer) || !peer->HasPC()) return;
  if (at->connected) return;
  shutdownPeer(at->remote, peer);
  // After the status of the shutdown, so the reason stays on screen.
  std::string status =
      "нет ответа за 45 с: проверьте ID, что у второго ПК открыта программа и тот же сигнальный "
      "сервер";
  if (at->diag) {
    status += "; для другого города часто нужен TURN в config.json — см. лог connection_test.log";
    at->diag->setFailHint(kHintTimeout);
    at->diag->logStep("таймаут 45 с: PeerConnection не в Connected — закрываем попытку");
  }
  updateStatus(status);
}

void sessionImpl::onOutboundMessage(const std::shared_ptr<outboundAttempt>& at,
                                    const std::string& msg,
                                    std::chrono::steady_clock::time_point arrived) {
  if (p2p::IsPingMessage(msg)) {
    if (at->diag) onPingEcho(*at->diag, msg, arrived);
    return;
  }
  if (p2p::HasPrefix(msg, p2p::kTagInput)) return;
  bool tiles = msg.size() >= 3 && p2p::HasPrefix(msg, p2p::kTagTiles);
  auto picture = tiles ? at->tiles.Feed(msg) : at->jpeg.Feed(msg);
  if (!picture) {
    base::Log(tiles ? "TL1 DC:" : "JPEG DC:", picture.error());
    return;
  }
  if (!*picture || (*picture)->size() < 10) return;
  const std::string& jpeg = **picture;
  if (at->diag && !at->firstFrameLogged) {
    at->firstFrameLogged = true;
    at->diag->logStep(
        tiles ? fmt::format("первый кадр экрана (режим плиток TL1), размер={} байт", jpeg.size())
              : fmt::format("первый полный JPEG кадр, размер={} байт", jpeg.size()));
  }
  ui_->OfferRemoteJPEG(jpeg);
  if (!at->diag) ui_->OnOutboundFrame(at->remote, jpeg);
}

void sessionImpl::DisconnectOutbound() {
  std::string remote;
  {
    std::lock_guard lock(mu_);
    remote = outboundRemoteID_.empty() ? outboundControlID_ : outboundRemoteID_;
  }
  if (remote.empty()) {
    updateStatus("Нет активного подключения к другому ПК");
    return;
  }
  if (auto peer = peerFor(remote)) {
    updateStatus("Отключаемся от " + peerid::FormatPeerIDDisplay(remote) + "…");
    shutdownPeer(remote, peer);
    return;
  }
  {
    std::lock_guard lock(mu_);
    if (outboundRemoteID_ == remote) outboundRemoteID_.clear();
    if (outboundControlID_ == remote) outboundControlID_.clear();
  }
  ui_->SetRemoteInput(nullptr);
  ui_->ClearRemotePicture();
  updateStatus("сессия уже закрыта");
}

void sessionImpl::sendRemoteInput(const std::string& remote, const std::string& event) {
  if (event.empty()) return;
  std::string msg = std::string(p2p::kTagInput) + event;
  auto peer = peerFor(remote);
  auto dc = peer ? peer->DataChannel() : nullptr;
  if (!dc || dc->State() != p2p::ReadyState::Open) return;
  if (auto sent = dc->Send(msg); !sent) base::Log("send input:", sent.error());
}

base::Status sessionImpl::SendOutboundFile(const std::string& file_name, std::string bytes) {
  std::string name = base::TrimSpaceCopy(file_name);
  std::shared_ptr<sessionPeer> peer;
  {
    std::lock_guard lock(mu_);
    if (!outboundRemoteID_.empty()) {
      auto it = peers_.find(outboundRemoteID_);
      if (it != peers_.end()) peer = it->second;
    }
  }
  auto dc = peer ? peer->DataChannel() : nullptr;
  if (!dc) return base::Fail("нет активного исходящего подключения");
  if (dc->State() != p2p::ReadyState::Open) return base::Fail("канал управления не открыт");
  return p2p::SendFileOverDC(dc.get(), name.empty() ? "file.bin" : name, bytes);
}

}  // namespace ui
