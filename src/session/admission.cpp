#include "session/admission.h"

#include <fmt/format.h>

#include "accesscode/accesscode.h"
#include "base/log.h"
#include "base/on_queue.h"
#include "base/remote_text.h"
#include "peerid/peerid_format.h"
#include "session/connection_states.h"
#include "session/controller.h"
#include "session/screen_sender_settings.h"

namespace session {
namespace {

PermissionRequest permissionRequest(const std::string& remote) {
  return {.title = "Входящее подключение",
          .text = fmt::format(
              "К вам подключается компьютер с ID {}.\n\nРазрешить доступ к вашему экрану?",
              peerid::FormatPeerIDDisplay(remote)),
          .confirm = "Разрешить",
          .dismiss = "Отказать"};
}

// A refusal's remaining time in whole seconds, rounded up ("1s", "4m57s", "1h0m0s").
std::string secondsLeft(offerGate::Clock::duration d) {
  return base::LogText(std::chrono::ceil<std::chrono::seconds>(d));
}

}  // namespace

admission::admission(controller& c)
    : c_(c), refusals_(1, std::chrono::minutes(1), [&c] { return c.parts().now(); }) {}

offerGate::Clock::time_point admission::now() const {
  return c_.parts().now();
}

void admission::handleIncomingOffer(const std::string& remote, const std::string& offerSDP,
                                    const std::string& offeredCode) {
  VELMIRA_DCHECK_ON(c_.events());
  auto client = c_.signaling();
  if (!client) {
    c_.offerDone(remote);
    return;
  }
  base::LogRateLimiter& log = c_.remoteLog();
  const std::string shown = base::QuoteRemoteID(remote);
  std::string offered = accesscode::Normalize(offeredCode);
  const auto t = now();
  auto gate = gate_.Check(remote, !offered.empty(), t);
  if (gate.v == offerGate::verdict::codesClosed) {
    refuse(remote, "слишком много неверных паролей, пароли с этого ID не принимаются ещё " +
                       secondsLeft(gate.left));
    return;
  }
  if (gate.v == offerGate::verdict::pause) {
    refuse(remote, "неверный пароль, повтор не раньше чем через " + secondsLeft(gate.left));
    return;
  }

  auto settings = c_.settings().Get();
  offer o{remote, offerSDP, settings.value_or(storage::DefaultProgramSettings()),
          std::move(client)};
  if (!settings) {
    // Whatever the file says is unknown: the viewer only watches, and only if the person here
    // lets it in (the defaults hold no access code, so the question is asked).
    o.settings.HostViewerOnly = true;
    log.Logf(remote,
             "входящее от {}: настройки не прочитаны ({}) — только просмотр, с запросом разрешения",
             shown, settings.error().message());
  }
  std::string hostCode = accesscode::Normalize(o.settings.HostAccessCode);
  if (!hostCode.empty() && accesscode::Equal(hostCode, offered)) {
    gate_.RightCode(remote);
    log.Logf(remote, "входящее подключение от {} — код доступа совпал, запрос не показываем",
             shown);
    // This offer replaces the one still waiting for the person.
    withdraw(remote);
    admit(o);
    return;
  }
  if (!hostCode.empty() && !offered.empty()) {
    bool closedNow = false;
    size_t wrong = gate_.WrongCode(remote, t, closedNow);
    // Not rate-limited: the pause after each wrong code bounds these lines already.
    base::Logf("входящее от {}: неверный пароль ({} за час)", shown, wrong);
    if (closedNow) {
      base::Logf(
          "входящее от {}: {} неверных паролей за час — пароли с этого ID не принимаются час",
          shown, wrong);
      c_.updateStatus(fmt::format(
          "Слишком много неверных паролей с ID {} — вход по паролю с этого ID закрыт на час",
          peerid::FormatPeerIDDisplay(remote)));
    }
  }
  if (settings && hostCode.empty() && !offered.empty()) {
    log.Logf(remote,
             "входящее от {}: клиент передал код, но на этом ПК в настройках пустой код доступа "
             "(поле под вашим ID)",
             shown);
  }
  if (waiting_.contains(remote)) {
    refuse(remote, "прежний запрос с этого ID ещё ждёт ответа");
    return;
  }
  if (waiting_.size() >= kMaxRequests) {
    refuse(remote, fmt::format("ответа уже ждут {} запроса", kMaxRequests));
    return;
  }
  ask(std::move(o));
}

void admission::refuse(const std::string& remote, std::string_view why) {
  refusals_.Logf(remote, "входящее от {} отклонено: {}", base::QuoteRemoteID(remote), why);
  c_.offerDone(remote);
}

void admission::ask(offer o) {
  const std::string remote = o.remote;
  const uint64_t token = nextToken_++;
  controller* c = &c_;
  // The answer comes on the UI thread and continues here; once the session has stopped it is
  // dropped with the session's events.
  uint64_t dialog = c_.ui().ShowPermissionDialog(
      permissionRequest(remote), [this, c, remote, token](bool allowed) {
        c->events().Post([this, remote, token, allowed] { answered(remote, token, allowed); });
      });
  auto timer = c_.events().PostAfter(c_.runtime().timers(), c_.timings().permission_timeout,
                                     [this, remote, token] { timedOut(remote, token); });
  waiting_[remote] = request{token, dialog, timer, std::move(o)};
}

void admission::answered(const std::string& remote, uint64_t token, bool allowed) {
  VELMIRA_DCHECK_ON(c_.events());
  auto it = waiting_.find(remote);
  // A request that timed out or was replaced has ended already; its dialog's late answer is not
  // one for a later request of the same number either.
  if (it == waiting_.end() || it->second.token != token) return;
  request r = std::move(it->second);
  waiting_.erase(it);
  c_.runtime().timers().Cancel(r.timer);
  if (!allowed) {
    c_.remoteLog().Log(remote, "входящее подключение отклонено");
    c_.offerDone(remote);
    return;
  }
  admit(r.o);
}

void admission::timedOut(const std::string& remote, uint64_t token) {
  VELMIRA_DCHECK_ON(c_.events());
  auto it = waiting_.find(remote);
  if (it == waiting_.end() || it->second.token != token) return;
  uint64_t dialog = it->second.dialog;
  waiting_.erase(it);
  base::Logf("входящее подключение от {} отклонено: нет ответа за {}", base::QuoteRemoteID(remote),
             base::LogText(c_.timings().permission_timeout));
  c_.ui().ClosePermissionDialog(dialog);
  c_.offerDone(remote);
}

void admission::withdraw(const std::string& remote) {
  auto it = waiting_.find(remote);
  if (it == waiting_.end()) return;
  request r = std::move(it->second);
  waiting_.erase(it);
  c_.runtime().timers().Cancel(r.timer);
  base::Logf("входящее подключение от {}: ждавший ответа запрос заменён новым",
             base::QuoteRemoteID(remote));
  c_.ui().ClosePermissionDialog(r.dialog);
  c_.offerDone(remote);
}

void admission::admit(const offer& o) {
  const std::string& remote = o.remote;
  // Whatever happens below, the offer has ended here; a connection now in the table keeps its
  // number's waiting candidates.
  struct offerEnd {
    controller& c;
    const std::string& remote;
    ~offerEnd() { c.offerDone(remote); }
  } end{c_, remote};

  host::ScreenSenderConfig sender = screenSenderFromSettings(&o.settings);
  std::string description =
      storage::StreamModeDescriptionRU(storage::NormalizeStreamMode(o.settings.StreamMode));
  base::Logf("входящее WebRTC: режим передачи экрана = {} ({})", sender.Mode, description);

  auto holder = std::make_shared<peerHolder>();
  controller* c = &c_;
  // The controller outlives every host object: Stop closes them all before it returns.
  host::HostExtras extras{.clipboard = !o.settings.SharedClipboardOff,
                          .onClipboard = [c](std::string text) {
                            c->remoteClipboard(std::move(text));
                          },
                          // The host ends its connection itself when the viewer overruns it (more
                          // unread messages than its inbox holds); the session then closes it as
                          // "Отключиться" would.
                          .endConnection = [c, remote, holder] {
                            c->events().Post([c, remote, holder] {
                              if (auto peer = holder->Get().lock()) c->shutdownPeer(remote, peer);
                            });
                          }};
  if (extras.clipboard && !sender.IgnoreRemoteInput) c_.ui().WatchClipboard();
  auto host = std::make_shared<host::ViewerHost>(c_.runtime(), c_.platform(), sender,
                                                 c_.stopToken(), c_.parts().hostTimings,
                                                 std::move(extras));
  auto control = std::make_shared<controlChannel>();
  connectionStates::handlers on;
  // Up, and up again after a blip: the same status.
  on.connected =
      on.resumed = [c, status = fmt::format("входящее: подключено с {} — передача экрана: {}",
                                            peerid::FormatPeerIDDisplay(remote), description)] {
        c->updateStatus(status);
      };
  on.ended = [c, remote, holder] { c->onPeerDisconnected(remote, holder->Get()); };
  auto states = connectionStates::Make(c_.events(), c_.runtime().timers(),
                                       c_.timings().disconnect_grace, base::QuoteRemoteID(remote),
                                       std::move(on), [control] { return control->Closed(); });
  p2p::PeerCallbacks callbacks;
  callbacks.OnPCState = [c, states](p2p::PeerConnectionState s) {
    c->events().Post([states, s] { states->Report(s); });
  };
  callbacks.OnLocalCandidate = [c, remote, client = o.client](const std::string& payload) {
    // A failed send is not retried: the connection can still come up through other candidates.
    c->events().Post([remote, client, payload] { (void)client->SendICE(remote, payload); });
  };
  std::weak_ptr<host::ViewerHost> weak_host = host;
  callbacks.OnDataChannel = [weak_host, control](std::shared_ptr<p2p::DataChannel> dc) {
    control->Offer(dc);
    if (auto h = weak_host.lock()) h->OnRemoteChannel(std::move(dc));
  };
  auto created = c_.parts().newPeer(c_.peerConfig(), callbacks);
  if (!created) {
    host->Close();
    base::Log("NewPeer (incoming):", created.error());
    c_.updateStatus("ошибка WebRTC (входящее)");
    return;
  }
  std::shared_ptr<p2p::Peer> peer = std::move(*created);
  holder->Set(peer);
  host->AttachVideo({peer->Video(), c_.parts().videoPorts});
  if (!c_.registerPeer(remote, peer, host)) return;

  auto answer = peer->HandleOfferAndCreateAnswer(o.sdp);
  if (!answer) {
    // The stack's parse errors quote the offer's SDP.
    c_.remoteLog().Log(remote,
                       "HandleOfferAndCreateAnswer:", base::QuoteRemote(answer.error().message()));
    c_.shutdownPeer(remote, peer);
    c_.updateStatus("ошибка ответа WebRTC (входящее)");
    return;
  }
  if (auto sent = o.client->SendAnswer(remote, *answer); !sent) {
    base::Log("SendAnswer:", sent.error());
    c_.shutdownPeer(remote, peer);
    return;
  }
  c_.flushPendingICE(remote, peer);
}

}  // namespace session
