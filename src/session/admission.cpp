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

}  // namespace

void admission::handleIncomingOffer(const std::string& remote, const std::string& offerSDP,
                                    const std::string& offeredCode) {
  VELMIRA_DCHECK_ON(c_.events());
  auto client = c_.signaling();
  if (!client) return;
  base::LogRateLimiter& log = c_.remoteLog();
  const std::string shown = base::QuoteRemoteID(remote);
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
  std::string offered = accesscode::Normalize(offeredCode);
  if (!hostCode.empty() && accesscode::Equal(hostCode, offered)) {
    log.Logf(remote, "входящее подключение от {} — код доступа совпал, запрос не показываем",
             shown);
    admit(o);
    return;
  }
  if (settings && hostCode.empty() && !offered.empty()) {
    log.Logf(remote,
             "входящее от {}: клиент передал код, но на этом ПК в настройках пустой код доступа "
             "(поле под вашим ID)",
             shown);
  }
  // The answer comes on the UI thread and continues here; once the session has stopped it is
  // dropped with the session's events.
  c_.ui().ShowPermissionDialog(permissionRequest(remote), [this, o](bool allowed) {
    c_.events().Post([this, o, allowed] {
      if (!allowed) {
        c_.remoteLog().Log(o.remote, "входящее подключение отклонено");
        return;
      }
      admit(o);
    });
  });
}

void admission::admit(const offer& o) {
  const std::string& remote = o.remote;
  host::ScreenSenderConfig sender = screenSenderFromSettings(&o.settings);
  std::string description =
      storage::StreamModeDescriptionRU(storage::NormalizeStreamMode(o.settings.StreamMode));
  base::Logf("входящее WebRTC: режим передачи экрана = {} ({})", sender.Mode, description);

  auto host = std::make_shared<host::ViewerHost>(c_.runtime(), c_.platform(), sender,
                                                 c_.stopToken(), c_.parts().hostTimings);
  auto holder = std::make_shared<peerHolder>();
  controller* c = &c_;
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
