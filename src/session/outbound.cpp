// This computer as the viewer: asking for an outbound connection (or connection test), its input,
// its files and its end. The attempt itself is outbound_attempt.cpp.
#include <fmt/format.h>

#include "accesscode/accesscode.h"
#include "base/log.h"
#include "base/on_queue.h"
#include "base/utf8.h"
#include "p2p/file_transfer.h"
#include "p2p/messages.h"
#include "peerid/peerid_format.h"
#include "session/controller.h"
#include "session/outbound_attempt.h"

namespace session {

void controller::connectOutbound(const std::string& typed_peer_id,
                                 std::shared_ptr<attemptObserver> observer,
                                 const std::string& access_code, bool remember) {
  if (!observer) observer = std::make_shared<attemptObserver>();
  std::string remote = peerid::NormalizePeerID(typed_peer_id);
  if (remote.empty()) {
    // A test has refused an empty number already.
    if (!observer->isTest()) updateStatus("Укажите ID удалённого компьютера");
    return;
  }
  if (remote == cfg_.PeerID) {
    updateStatus("Нельзя подключиться к своему же ID");
    return;
  }
  std::string code = accesscode::Normalize(access_code);
  if (!code.empty() && !accesscode::IsValidHostCode(code)) {
    updateStatus("Пароль: ровно 6 символов — русские буквы и цифры, минимум одна заглавная");
    observer->refused(attemptObserver::refusal::badCode);
    return;
  }
  auto client = signaling();
  if (!client) {
    updateStatus("Ещё нет связи с сервером — подождите «Готово» внизу и нажмите снова");
    observer->refused(attemptObserver::refusal::noSignaling);
    return;
  }
  countWork();
  auto at = std::make_shared<outboundAttempt>(*this, remote, code, remember, std::move(observer),
                                              std::move(client));
  events_.Post([at] { at->Run(); });
}

void controller::beginOutbound(const std::shared_ptr<outboundAttempt>& at) {
  VELMIRA_DCHECK_ON(events_);
  // One outbound connection at a time: the one before (to this number or another) ends first.
  endOutbound(true);
  std::lock_guard lock(mu_);
  outbound_ = at;
  outboundRemoteID_ = at->remote();
  outboundControlID_.clear();
}

void controller::endOutbound(bool quiet) {
  VELMIRA_DCHECK_ON(events_);
  std::string remote;
  std::shared_ptr<p2p::Peer> peer;
  {
    std::lock_guard lock(mu_);
    remote = outboundRemoteID_.empty() ? outboundControlID_ : outboundRemoteID_;
    if (outbound_) peer = outbound_->peer().lock();
    auto it = entries_.find(remote);
    if (peer && (it == entries_.end() || it->second.peer != peer)) peer = nullptr;
  }
  if (remote.empty()) {
    if (!quiet) updateStatus("Нет активного подключения к другому ПК");
    return;
  }
  if (peer) {
    updateStatus("Отключаемся от " + peerid::FormatPeerIDDisplay(remote) + "…");
    shutdownPeer(remote, peer);
    return;
  }
  {
    std::lock_guard lock(mu_);
    if (outboundRemoteID_ == remote) outboundRemoteID_.clear();
    if (outboundControlID_ == remote) outboundControlID_.clear();
    outbound_.reset();
  }
  ui_->SetRemoteInput(nullptr);
  ui_->ClearRemotePicture();
  if (!quiet) updateStatus("сессия уже закрыта");
}

bool controller::isOutbound(const outboundAttempt* at) {
  std::lock_guard lock(mu_);
  return outbound_.get() == at;
}

void controller::dropOutbound(const outboundAttempt* at) {
  std::lock_guard lock(mu_);
  if (outbound_.get() != at) return;
  outbound_.reset();
  if (outboundRemoteID_ == at->remote()) outboundRemoteID_.clear();
}

bool controller::takeControl(const outboundAttempt* at, bool control) {
  const std::string& remote = at->remote();
  {
    std::lock_guard lock(mu_);
    if (outbound_.get() != at) return false;
    outboundControlID_ = control ? remote : std::string();
  }
  if (!control) {
    ui_->SetRemoteInput(nullptr);
    return true;
  }
  ui_->SetRemoteInput([target = inputTarget_, remote](std::string event) {
    if (controller* c = target->load()) c->sendRemoteInput(remote, event);
  });
  return true;
}

// Decided on the session queue, in order with the attempts, whose peers it may end.
void controller::DisconnectOutbound() {
  events_.Post([this] { endOutbound(false); });
}

void controller::sendRemoteInput(const std::string& remote, const std::string& event) {
  if (event.empty()) return;
  std::shared_ptr<outboundAttempt> at;
  {
    std::lock_guard lock(mu_);
    if (outbound_ && !outboundControlID_.empty() && outboundControlID_ == remote) at = outbound_;
  }
  if (at) at->sendInput(std::string(p2p::kTagInput) + event);
}

base::Status controller::SendOutboundFile(const std::string& file_name, std::string bytes) {
  std::string name = base::TrimSpaceCopy(file_name);
  std::shared_ptr<p2p::Peer> peer;
  {
    std::lock_guard lock(mu_);
    if (!outboundRemoteID_.empty()) {
      auto it = entries_.find(outboundRemoteID_);
      if (it != entries_.end()) peer = it->second.peer;
    }
  }
  auto dc = peer ? peer->DataChannel() : nullptr;
  if (!dc) return base::Fail("нет активного исходящего подключения");
  if (dc->State() != p2p::ReadyState::Open) return base::Fail("канал управления не открыт");
  return p2p::SendFileOverDC(dc.get(), name.empty() ? "file.bin" : name, bytes);
}

}  // namespace session
