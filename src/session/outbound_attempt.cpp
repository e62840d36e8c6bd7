#include "session/outbound_attempt.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/on_queue.h"
#include "base/remote_text.h"
#include "peerid/peerid_format.h"
#include "screen/jpeg.h"

namespace {

// How often the recent strip's preview takes a picture of a video track.
constexpr auto kPreviewEvery = std::chrono::seconds(3);
// The quality of those previews (the strip shows them 320 × 180).
constexpr int kPreviewQuality = 80;

}  // namespace

namespace session {

outboundAttempt::outboundAttempt(controller& c, std::string remote, std::string code, bool remember,
                                 std::shared_ptr<attemptObserver> observer,
                                 std::shared_ptr<signaling::Client> client)
    : c_(c),
      remote_(std::move(remote)),
      code_(std::move(code)),
      remember_(remember),
      observer_(std::move(observer)),
      client_(std::move(client)) {}

void outboundAttempt::Run() {
  VELMIRA_DCHECK_ON(c_.events());
  c_.beginOutbound(shared_from_this());
  c_.updateStatus((observer_->isTest() ? "Проверяем связь с " : "Подключаемся к ") +
                  peerid::FormatPeerIDDisplay(remote_) + "…");
  c_.clearPendingICE(remote_);

  std::weak_ptr<outboundAttempt> weak = shared_from_this();
  connectionStates::handlers on;
  on.connected = [weak] {
    if (auto self = weak.lock()) self->onConnected();
  };
  on.resumed = [weak] {
    if (auto self = weak.lock()) self->onResumed();
  };
  on.ended = [weak] {
    if (auto self = weak.lock()) self->onEnded();
  };
  states_ =
      connectionStates::Make(c_.events(), c_.runtime().timers(), c_.timings().disconnect_grace,
                             base::QuoteRemoteID(remote_), std::move(on), [weak] {
                               auto self = weak.lock();
                               return self && self->channelClosed();
                             });

  auto created = c_.parts().newPeer(c_.peerConfig(), callbacks());
  if (!created) {
    base::Log("NewPeer (outgoing):", created.error());
    c_.dropOutbound(this);
    c_.updateStatus("ошибка WebRTC");
    observer_->setupFailed("NewPeer: " + created.error().message());
    return;
  }
  std::shared_ptr<p2p::Peer> peer = std::move(*created);
  peer_.Set(peer);
  if (!c_.registerPeer(remote_, peer)) {
    observer_->abandoned();
    return;
  }

  auto offer = peer->CreateOfferAndSetLocal();
  if (!offer) {
    base::Log("CreateOfferAndSetLocal:", offer.error());
    c_.shutdownPeer(remote_, peer);
    c_.updateStatus("ошибка создания offer");
    observer_->setupFailed("CreateOfferAndSetLocal: " + offer.error().message());
    return;
  }
  observer_->offerSet();
  if (auto dc = peer->DataChannel()) watchControlChannel(dc);

  if (auto sent = client_->SendOffer(remote_, *offer, code_); !sent) {
    base::Log("SendOffer:", sent.error());
    c_.shutdownPeer(remote_, peer);
    c_.updateStatus("ошибка отправки offer");
    observer_->offerNotSent(sent.error());
    return;
  }
  observer_->offerSent();

  auto id = c_.events().PostAfter(c_.runtime().timers(), c_.timings().attempt_timeout,
                                  [self = shared_from_this()] { self->onTimeout(); });
  std::lock_guard lock(timerMu_);
  timer_ = id;
}

// The stack calls these on its own thread: they only queue the handlers, in the stack's order.
p2p::PeerCallbacks outboundAttempt::callbacks() {
  auto self = shared_from_this();
  controller* c = &c_;
  p2p::PeerCallbacks cb;
  cb.OnICE = [c, self](p2p::ICEConnectionState s) {
    c->events().Post([self, s] { self->observer_->iceState(s); });
  };
  cb.OnPCState = [c, self](p2p::PeerConnectionState s) {
    c->events().Post([self, s] {
      self->observer_->pcState(s);
      self->states_->Report(s);
    });
  };
  cb.OnLocalCandidate = [c, self](const std::string& payload) {
    // A failed send is not retried: the connection can still come up through other candidates.
    c->events().Post([self, payload] { (void)self->client_->SendICE(self->remote_, payload); });
  };
  return cb;
}

void outboundAttempt::watchControlChannel(const std::shared_ptr<p2p::DataChannel>& dc) {
  // The stack's thread only copies the message; the receivers decode on the pictures queue.
  controller* c = &c_;
  auto self = shared_from_this();
  // The clipboard is shared only by a viewer that may control the other computer; the connection
  // test never shares it.
  auto settings = c_.settings().Get();
  bool clipboard = !observer_->isTest() && settings && !settings->SharedClipboardOff &&
                   !settings->OutboundViewerOnly;
  std::function<void(std::string)> on_clipboard;
  if (clipboard) {
    on_clipboard = [c](std::string text) { c->remoteClipboard(std::move(text)); };
    c_.ui().WatchClipboard();
  }
  // The choice of the host's monitors, for a person who sees the picture (not the connection test).
  std::function<void(std::vector<p2p::ext::MonitorInfo>)> on_monitors;
  if (!observer_->isTest()) {
    std::weak_ptr<outboundAttempt> weak = self;
    on_monitors = [c, weak](std::vector<p2p::ext::MonitorInfo> list) {
      auto at = weak.lock();
      // The last messages of an attempt that a newer one has ended go nowhere.
      if (!at || !c->isOutbound(at.get())) return;
      std::vector<RemoteMonitor> shown;
      for (auto& m : list) shown.push_back({std::move(m.name), m.w, m.h, m.primary});
      c->ui().ShowRemoteMonitors(std::move(shown));
    };
  }
  // Video when the setting allows it (a copy without readable settings keeps the default, on) and
  // the connection can carry a track; its port listens before the hello goes out, so the host's
  // offer cannot come first.
  auto peer = peer_.Get().lock();
  bool video =
      !(settings && !settings->VideoStream) && peer && peer->Video() && c_.parts().videoPorts;
  auto ext = std::make_shared<viewerExtensions>(dc, std::move(on_clipboard),
                                                std::move(on_monitors), video);
  ext_ = ext;
  if (video) {
    auto port = c_.parts().videoPorts(std::shared_ptr<p2p::ExtensionChannel>(ext, &ext->channel()));
    std::lock_guard lock(videoMu_);
    videoPort_ = std::move(port);
  }
  c_.attachExtensions(remote_, peer_.Get(), ext);
  dc->OnMessage([c, self](const p2p::DataChannelMessage& m) {
    if (self->overrun_) return;
    const size_t cost = m.data.size() + base::kQueuedMessageOverhead;
    if (!self->inbox_.TryTake(cost)) {
      self->onOverrun();
      return;
    }
    if (!m.binary) {
      // Extension messages, in the channel's order with the pictures and within the same inbox.
      bool queued = c->picturesQueue().Post([self, text = std::string(m.data), cost] {
        if (auto ext = self->ext_.lock()) ext->Feed(text);
        self->inbox_.Give(cost);
      });
      if (!queued) self->inbox_.Give(cost);
      return;
    }
    auto arrived = std::chrono::steady_clock::now();
    bool queued = c->picturesQueue().Post([self, msg = std::string(m.data), arrived, cost] {
      self->onMessage(msg, arrived);
      self->inbox_.Give(cost);
    });
    if (!queued) self->inbox_.Give(cost);
  });
  if (dc->State() == p2p::ReadyState::Open) {
    ext->Opened();
    onChannelOpen(dc, true);
    return;
  }
  std::weak_ptr<p2p::DataChannel> weak = dc;
  dc->OnOpen([c, self, weak] {
    // At once, so the host hears of this side before any file.
    if (auto ext = self->ext_.lock()) ext->Opened();
    c->events().Post([self, weak] {
      if (auto channel = weak.lock()) self->onChannelOpen(channel, false);
    });
  });
}

void outboundAttempt::onChannelOpen(const std::shared_ptr<p2p::DataChannel>& dc, bool was_open) {
  VELMIRA_DCHECK_ON(c_.events());
  {
    std::lock_guard lock(inputMu_);
    inputFlows_ = true;
    for (const std::string& msg : heldInput_) {
      if (auto sent = dc->Send(msg); !sent) base::Log("send input:", sent.error());
    }
    heldInput_.clear();
  }
  observer_->channelOpen(dc, was_open);
  startVideo();
}

void outboundAttempt::sendInput(std::string msg) {
  auto peer = peer_.Get().lock();
  auto dc = peer ? peer->DataChannel() : nullptr;
  if (!dc) return;
  std::lock_guard lock(inputMu_);
  p2p::ReadyState state = dc->State();
  if (!inputFlows_) {
    // Connected, but the channel is still opening (or open, with the held input about to go).
    if (state != p2p::ReadyState::Connecting && state != p2p::ReadyState::Open) return;
    if (heldInput_.size() < kHeldInput) {
      heldInput_.push_back(std::move(msg));
    } else if (!std::exchange(heldInputFull_, true)) {
      base::Log("send input: канал ещё не открыт, ввод сверх", kHeldInput, "событий отброшен");
    }
    return;
  }
  if (state != p2p::ReadyState::Open) return;
  if (auto sent = dc->Send(msg); !sent) base::Log("send input:", sent.error());
}

bool outboundAttempt::channelClosed() const {
  auto peer = peer_.Get().lock();
  auto dc = peer ? peer->DataChannel() : nullptr;
  return dc && channelGone(*dc);
}

void outboundAttempt::startVideo() {
  VELMIRA_DCHECK_ON(c_.events());
  std::shared_ptr<p2p::ExtensionPort> port;
  {
    std::lock_guard lock(videoMu_);
    port = videoPort_;
  }
  auto peer = peer_.Get().lock();
  auto peer_video = peer ? peer->Video() : nullptr;
  if (!peer_video || !port) return;
  std::weak_ptr<outboundAttempt> weak = weak_from_this();
  viewerVideo::hooks h;
  h.picture = [weak](screen::RGBAImage picture) {
    if (auto self = weak.lock()) self->onVideoPicture(std::move(picture));
  };
  h.pathChanged = [weak](const std::string& path) {
    if (auto self = weak.lock()) self->observer_->picturePath(path);
  };
  auto video = std::make_shared<viewerVideo>(peer_video, port, c_.events(), c_.runtime().timers(),
                                             c_.timings().video_decode_wait, std::move(h));
  {
    std::lock_guard lock(videoMu_);
    video_ = video;
  }
  video->Start();
}

std::shared_ptr<viewerVideo> outboundAttempt::video() const {
  std::lock_guard lock(videoMu_);
  return video_;
}

void outboundAttempt::onVideoPicture(screen::RGBAImage picture) {
  // As for pictures on the channel: those of an attempt a newer one has ended go nowhere.
  if (!c_.isOutbound(this)) return;
  // The strip's preview every few seconds, encoded off the decoding thread; never in a test.
  bool preview = false;
  if (!observer_->isTest()) {
    std::lock_guard lock(videoMu_);
    auto now = std::chrono::steady_clock::now();
    if (now - previewAt_ >= kPreviewEvery) {
      previewAt_ = now;
      preview = true;
    }
  }
  if (preview) {
    controller* c = &c_;
    c_.picturesQueue().Post([c, remote = remote_, picture] {
      auto jpeg = screen::EncodeJPEG(picture.View(), kPreviewQuality);
      if (jpeg) c->ui().OnOutboundFrame(remote, *jpeg);
    });
  }
  c_.ui().OfferRemotePicture(std::move(picture));
}

// On the stack's thread: takes nothing more from the channel and has the session end the
// connection.
void outboundAttempt::onOverrun() {
  if (overrun_.exchange(true)) return;
  base::Logf("pictures-in: очередь сообщений от {} больше 16 МиБ — соединение закрыто",
             base::QuoteRemoteID(remote_));
  c_.events().Post([self = shared_from_this()] {
    std::shared_ptr<p2p::Peer> peer = self->peer_.Get().lock();
    if (peer) self->c_.shutdownPeer(self->remote_, peer);
  });
}

void outboundAttempt::stopTimer() {
  std::optional<base::TimerService::Id> id;
  {
    std::lock_guard lock(timerMu_);
    id = std::exchange(timer_, std::nullopt);
  }
  if (id) c_.runtime().timers().Cancel(*id);
}

void outboundAttempt::onConnected() {
  VELMIRA_DCHECK_ON(c_.events());
  stopTimer();
  // A newer attempt has ended this one already; its report came late.
  if (!c_.isOutbound(this)) return;
  connected_ = true;
  std::string shown = peerid::FormatPeerIDDisplay(remote_);
  observer_->connected();
  if (observer_->isTest()) {
    connectedStatus_ =
        fmt::format("проверка: канал установлен с {} — см. лог connection_test.log", shown);
    c_.updateStatus(connectedStatus_);
    return;
  }
  auto settings = c_.settings().Get();
  bool viewOnly = settings && settings->OutboundViewerOnly;
  connectedStatus_ =
      viewOnly ? fmt::format("Подключено к {} — только просмотр", shown)
               : fmt::format("Подключено к {} — щёлкните по экрану для управления", shown);
  c_.updateStatus(connectedStatus_);
  if (!c_.takeControl(this, !viewOnly)) return;
  c_.ui().AfterOutboundConnect(remote_, code_, remember_);
}

// Back after a blip: control, the recent list and the view stay as they were; the status says
// again what it said.
void outboundAttempt::onResumed() {
  VELMIRA_DCHECK_ON(c_.events());
  if (c_.isOutbound(this) && !connectedStatus_.empty()) c_.updateStatus(connectedStatus_);
}

void outboundAttempt::onEnded() {
  VELMIRA_DCHECK_ON(c_.events());
  stopTimer();
  connected_ = false;
  // Before the view is cleared: no picture of the track may follow the grey one.
  if (auto video = this->video()) video->Stop();
  observer_->ended();
  c_.onPeerDisconnected(remote_, peer_.Get());
}

void outboundAttempt::onTimeout() {
  VELMIRA_DCHECK_ON(c_.events());
  std::shared_ptr<p2p::Peer> peer = c_.peerFor(remote_);
  if (!peer || !samePeer(peer_.Get(), peer) || !peer->HasPC()) return;
  if (connected_) return;
  c_.shutdownPeer(remote_, peer);
  // After the status of the shutdown, so the reason stays on screen.
  std::string status =
      "нет ответа за 45 с: проверьте ID, что у второго ПК открыта программа и тот же сигнальный "
      "сервер";
  if (observer_->isTest()) {
    status += "; для другого города часто нужен TURN в config.json — см. лог connection_test.log";
  }
  observer_->timedOut();
  c_.updateStatus(status);
}

void outboundAttempt::onMessage(const std::string& msg,
                                std::chrono::steady_clock::time_point arrived) {
  VELMIRA_DCHECK_ON(c_.picturesQueue());
  // The last messages of an attempt that a newer one has ended go nowhere.
  if (!c_.isOutbound(this)) return;
  auto got = pictures_.Feed(msg);
  if (got.error) {
    c_.remoteLog().Log(remote_, got.error->first, base::QuoteRemote(got.error->second.message()));
  }
  if (got.pingEcho) {
    observer_->pingEcho(msg, arrived);
    return;
  }
  if (!got.jpeg) return;
  // A picture the host sent before it switched to its video track.
  if (auto video = this->video(); video && video->Showing()) return;
  if (std::exchange(firstPicture_, false)) {
    observer_->firstPicture(got.tiles, got.jpeg->size(), pictures_.Facts(got));
    observer_->picturePath(got.tiles ? "канал данных, плитки TL1"
                                     : "канал данных, полные JPEG-кадры");
  }
  c_.ui().OfferRemoteJPEG(*got.jpeg);
  if (!observer_->isTest()) c_.ui().OnOutboundFrame(remote_, *got.jpeg);
}

}  // namespace session
