// This computer as the viewer: asking for an outbound connection (or connection test), its input,
// its files and its end. The attempt itself is outbound_attempt.cpp.
#include <fmt/format.h>

#include "accesscode/accesscode.h"
#include "base/crypto.h"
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

void controller::attachExtensions(const std::string& remote, const std::weak_ptr<p2p::Peer>& peer,
                                  std::shared_ptr<viewerExtensions> ext) {
  {
    std::lock_guard lock(mu_);
    auto it = entries_.find(remote);
    if (it != entries_.end() && samePeer(peer, it->second.peer)) {
      it->second.ext = std::move(ext);
      return;
    }
  }
  ext->Close();
}

namespace {

// How long a host that confirms files may take to say how a file ended after its last chunk was
// handed to the channel: the channel may still hold megabytes, and the host saves the file first.
constexpr std::chrono::minutes kFileVerdictWait{2};
// After a late cancel: how long the host may take to say it saved the file after all.
constexpr std::chrono::seconds kFileCancelVerdictWait{5};

}  // namespace

void controller::sendRemoteInput(const std::string& remote, const std::string& event) {
  if (event.empty()) return;
  // While a file goes to this computer its chunks must not be split by input.
  if (fileHold_.Hold(remote, event)) return;
  sendInputNow(remote, event);
}

void controller::sendInputNow(const std::string& remote, const std::string& event) {
  std::shared_ptr<outboundAttempt> at;
  {
    std::lock_guard lock(mu_);
    if (outbound_ && !outboundControlID_.empty() && outboundControlID_ == remote) at = outbound_;
  }
  if (at) at->sendInput(std::string(p2p::kTagInput) + event);
}

void controller::CancelOutboundFile() {
  std::lock_guard lock(fileMu_);
  fileStop_.request_stop();
}

base::Result<fileReceipt> controller::SendOutboundFile(const std::string& file_name,
                                                       std::string bytes, fileProgress progress) {
  std::string name = base::TrimSpaceCopy(file_name);
  std::string remote;
  std::shared_ptr<p2p::Peer> peer;
  std::shared_ptr<viewerExtensions> ext;
  {
    std::lock_guard lock(mu_);
    remote = outboundRemoteID_;
    if (!remote.empty()) {
      auto it = entries_.find(remote);
      if (it != entries_.end()) {
        peer = it->second.peer;
        ext = it->second.ext;
      }
    }
  }
  auto dc = peer ? peer->DataChannel() : nullptr;
  if (!dc) return base::Fail("нет активного исходящего подключения");
  if (dc->State() != p2p::ReadyState::Open) return base::Fail("канал управления не открыт");
  if (!fileHold_.Begin(remote)) return base::Fail(ErrFileBusy);
  std::stop_token stop;
  {
    std::lock_guard lock(fileMu_);
    fileStop_ = std::stop_source();
    stop = fileStop_.get_token();
  }
  const bool confirms = ext && ext->ConfirmsFiles();
  if (confirms) ext->ExpectFile();
  const uint64_t total = bytes.size();
  p2p::ChunkSendControl control;
  control.stop = stop;
  if (progress) control.progress = [&progress, total](uint64_t sent) { progress(sent, total); };
  auto sent = p2p::SendFileOverDC(dc.get(), name.empty() ? "file.bin" : name, bytes, control);
  if (!sent && sent.error().Is(p2p::ErrSendStopped) && ext) ext->CancelFile();
  // The input held back goes out now, in order, before anything typed after this point.
  for (auto held = fileHold_.TakeOrEnd(); !held.empty(); held = fileHold_.TakeOrEnd()) {
    for (const auto& event : held) sendInputNow(remote, event);
  }
  if (!sent) {
    if (sent.error().Is(p2p::ErrSendStopped)) return base::Fail(ErrFileCancelled);
    return base::Fail(sent.error());
  }
  if (!confirms) return fileReceipt{};
  auto verdict = ext->WaitFile(kFileVerdictWait, stop);
  if (!verdict && stop.stop_requested()) {
    // Every chunk is out, but the host may not have them all yet: it drops the file if so, and
    // otherwise its word on the saved file is what the user is told.
    ext->CancelFile();
    verdict = ext->WaitFile(kFileCancelVerdictWait, std::stop_token());
    if (!verdict) return base::Fail(ErrFileCancelled);
  }
  if (!verdict) return base::Fail("удалённый компьютер не подтвердил приём файла");
  if (!verdict->saved) {
    return base::Fail("удалённый компьютер не сохранил файл: " + verdict->error);
  }
  std::string digest = base::HexEncode(base::Sha256(bytes));
  if (verdict->file.sha256 != digest || verdict->file.size != int64_t(total)) {
    base::Logf("filexfer: контрольная сумма не совпала: отправлено {} ({} байт), сохранено {} ({} байт)",
               digest, total, verdict->file.sha256, verdict->file.size);
    return base::Fail("файл на удалённом компьютере не совпадает с отправленным");
  }
  return fileReceipt{.confirmed = true, .savedName = verdict->file.name};
}

}  // namespace session
