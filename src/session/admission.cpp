#include "session/admission.h"

#include <fmt/format.h>

#include "accesscode/accesscode.h"
#include "base/log.h"
#include "base/on_queue.h"
#include "peerid/peerid_format.h"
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
  offer o{remote, offerSDP, c_.settings().Get().value_or(storage::DefaultProgramSettings()),
          std::move(client)};
  std::string hostCode = accesscode::Normalize(o.settings.HostAccessCode);
  std::string offered = accesscode::Normalize(offeredCode);
  if (!hostCode.empty() && accesscode::Equal(hostCode, offered)) {
    base::Logf("входящее подключение от {} — код доступа совпал, запрос не показываем", remote);
    admit(o);
    return;
  }
  if (hostCode.empty() && !offered.empty()) {
    base::Logf(
        "входящее от {}: клиент передал код, но на этом ПК в настройках пустой код доступа "
        "(поле под вашим ID)",
        remote);
  }
  // The answer comes on the UI thread and continues here; once the session has stopped it is
  // dropped with the session's events.
  c_.ui().ShowPermissionDialog(permissionRequest(remote), [this, o](bool allowed) {
    c_.events().Post([this, o, allowed] {
      if (!allowed) {
        base::Log("входящее подключение отклонено");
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
  p2p::PeerCallbacks callbacks;
  callbacks.OnConnected = [c, remote, description] {
    c->events().Post([c, remote, description] {
      c->updateStatus(fmt::format("входящее: подключено с {} — передача экрана: {}",
                                  peerid::FormatPeerIDDisplay(remote), description));
    });
  };
  callbacks.OnDisconnected = [c, remote, holder] {
    c->events().Post([c, remote, holder] { c->onPeerDisconnected(remote, holder->Get()); });
  };
  callbacks.OnLocalCandidate = [c, remote, client = o.client](const std::string& payload) {
    // A failed send is not retried: the connection can still come up through other candidates.
    c->events().Post([remote, client, payload] { (void)client->SendICE(remote, payload); });
  };
  std::weak_ptr<host::ViewerHost> weak_host = host;
  callbacks.OnDataChannel = [weak_host](std::shared_ptr<p2p::DataChannel> dc) {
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
    base::Log("HandleOfferAndCreateAnswer:", answer.error());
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
