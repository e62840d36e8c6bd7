#include "hub.h"

#include <algorithm>

#include "base/crypto.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "base/remote_text.h"
#include "signaling/message.h"
#include "signaling/register_token.h"

namespace signal_server {
namespace {

constexpr size_t kMaxPeerIDBytes = 64;

bool IsRouted(std::string_view type) {
  return type == signaling::TypeOffer || type == signaling::TypeAnswer ||
         type == signaling::TypeICE;
}

}  // namespace

std::string ErrorMessage(std::string_view text) {
  signaling::SignalMessage m;
  m.Type = std::string(signaling::TypeError);
  m.Error = std::string(text);
  return signaling::EncodeMessage(m);
}

void Hub::OnMessage(const std::shared_ptr<Peer>& from, std::string& registered,
                    std::string_view text) {
  std::optional<signaling::SignalMessage> m = signaling::DecodeMessage(text);
  if (!m) {
    from->Send(ErrorMessage("неверное сообщение: ожидается JSON-объект сигнализации"));
    return;
  }
  if (m->Type == signaling::TypeRegister) {
    if (!registered.empty()) {
      from->Send(ErrorMessage("соединение уже зарегистрировано под номером " + registered));
      return;
    }
    auto token = m->Payload.find(std::string(signaling::KeyRegisterToken));
    Register(from, registered, m->PeerID, token == m->Payload.end() ? "" : token->second);
    return;
  }
  if (registered.empty()) {
    base::Log("connection", from->Name(), "refused: message before register");
    from->Send(ErrorMessage("сначала нужна регистрация (register)"));
    from->Close(Peer::CloseWhy::kRefused);
    return;
  }
  if (!IsRouted(m->Type)) {
    from->Send(ErrorMessage("неизвестный тип сообщения: " + base::Quote(m->Type)));
    return;
  }
  if (m->Target.empty()) {
    from->Send(ErrorMessage("не указан получатель (target)"));
    return;
  }
  signaling::SignalMessage out{m->Type, registered, m->Target, std::move(m->Payload), ""};
  Forward(from, m->Target, signaling::EncodeMessage(out));
}

void Hub::Register(const std::shared_ptr<Peer>& from, std::string& registered,
                   const std::string& id, const std::string& token) {
  bool printable = std::none_of(id.begin(), id.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
  if (id.empty() || id.size() > kMaxPeerIDBytes || !printable) {
    base::Log("connection", from->Name(), "refused: bad peerId in register");
    from->Send(ErrorMessage("регистрация отклонена: неверный peerId"));
    from->Close(Peer::CloseWhy::kRefused);
    return;
  }
  if (!register_secret_.empty() &&
      !base::ConstantTimeEqual(token, signaling::RegisterToken(id, register_secret_))) {
    base::Log("connection", from->Name(), "refused: registerToken does not match for",
              base::QuoteRemoteID(id));
    from->Send(ErrorMessage("регистрация отклонена: неверный registerToken"));
    from->Close(Peer::CloseWhy::kRefused);
    return;
  }
  std::shared_ptr<Peer> previous;
  {
    std::lock_guard<std::mutex> lock(mu_);
    std::weak_ptr<Peer>& slot = peers_[id];
    previous = slot.lock();
    slot = from;
  }
  registered = id;
  if (previous && previous != from) {
    base::Log("connection", previous->Name(), "replaced by", from->Name(), "as",
              base::QuoteRemoteID(id));
    previous->Send(ErrorMessage("номер " + id + " подключён в другом месте"));
    previous->Close(Peer::CloseWhy::kReplaced);
  }
  base::Log("connection", from->Name(), "registered", base::QuoteRemoteID(id));
}

void Hub::Forward(const std::shared_ptr<Peer>& from, const std::string& target,
                  std::string text_for_target) {
  std::shared_ptr<Peer> to = Find(target);
  if (!to) {
    from->Send(ErrorMessage("абонент " + target + " не в сети"));
    return;
  }
  to->Send(std::move(text_for_target));
}

void Hub::OnClosed(const Peer* from, const std::string& registered) {
  if (registered.empty()) return;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = peers_.find(registered);
  if (it == peers_.end()) return;
  std::shared_ptr<Peer> holder = it->second.lock();
  if (!holder || holder.get() == from) peers_.erase(it);
}

std::shared_ptr<Peer> Hub::Find(const std::string& peer_id) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = peers_.find(peer_id);
  return it == peers_.end() ? nullptr : it->second.lock();
}

bool Hub::Online(const std::string& peer_id) const {
  return Find(peer_id) != nullptr;
}

size_t Hub::Registered() const {
  std::lock_guard<std::mutex> lock(mu_);
  return peers_.size();
}

}  // namespace signal_server
