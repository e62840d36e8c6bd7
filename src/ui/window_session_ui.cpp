#include "ui/window_session_ui.h"

#include <memory>
#include <mutex>

#include "ui/ui_thread.h"

namespace ui {

void WindowSessionUi::PostStatus(std::string text) {
  MainWindowState* s = state_;
  Post([s, text = std::move(text)]() mutable { setStatus(*s, std::move(text)); });
}

uint64_t WindowSessionUi::ShowPermissionDialog(session::PermissionRequest request,
                                               std::function<void(bool)> answer) {
  // `answer` must run at most once: by the dialog, or here when the window can no longer show it.
  auto once = std::make_shared<std::once_flag>();
  auto reply = [once, answer = std::move(answer)](bool allowed) {
    std::call_once(*once, [&] {
      if (answer) answer(allowed);
    });
  };
  MainWindowState* s = state_;
  uint64_t id = 0;
  bool shown = PostAndWait([s, &request, &id, reply] {
    Dialog d;
    d.kind = DialogKind::Confirm;
    d.title = request.title;
    d.text = request.text;
    d.confirm = request.confirm;
    d.dismiss = request.dismiss;
    d.on_close = [reply](bool confirmed, const std::string&) { reply(confirmed); };
    id = showDialog(*s, std::move(d));
  });
  // No window to ask: the request is refused, as if the user had pressed the dismiss button.
  if (!shown) {
    reply(false);
    return 0;
  }
  return id;
}

void WindowSessionUi::ClosePermissionDialog(uint64_t id) {
  MainWindowState* s = state_;
  // Dialog ids are never reused, so a dialog the user has answered meanwhile is simply not found.
  Post([s, id] { answerDialog(*s, id, false); });
}

void WindowSessionUi::SetRemoteInput(std::function<void(std::string event_json)> send) {
  MainWindowState* s = state_;
  Post([s, send = std::move(send)]() mutable {
    if (s->remote_view != nullptr) s->remote_view->SetInput(std::move(send));
  });
}

void WindowSessionUi::WatchClipboard() {
  MainWindowState* s = state_;
  Post([s] { startClipboardWatch(*s); });
}

void WindowSessionUi::PutClipboardText(std::string text) {
  MainWindowState* s = state_;
  Post([s, text = std::move(text)] { putClipboardText(*s, text); });
}

void WindowSessionUi::ClearRemotePicture() {
  MainWindowState* s = state_;
  Post([s] {
    if (s->remote_view != nullptr) s->remote_view->ClearRemote();
    setRemoteMonitors(*s, {});
  });
}

void WindowSessionUi::ShowRemoteMonitors(std::vector<session::RemoteMonitor> list) {
  MainWindowState* s = state_;
  Post([s, list = std::move(list)]() mutable { setRemoteMonitors(*s, std::move(list)); });
}

void WindowSessionUi::OfferRemoteJPEG(std::string jpeg) {
  // The view takes pictures from any thread without waiting; it is fixed before the session starts.
  if (state_->remote_view != nullptr) state_->remote_view->UpdateJPEG(std::move(jpeg));
}

void WindowSessionUi::OfferRemotePicture(screen::RGBAImage picture) {
  if (state_->remote_view != nullptr) state_->remote_view->UpdatePicture(std::move(picture));
}

void WindowSessionUi::AfterOutboundConnect(const std::string& peer_id, const std::string& code,
                                           bool remember) {
  // The window scrolls to the remote view once this and the connection's first picture are both on
  // the UI thread, in whichever order they arrive.
  MainWindowState* s = state_;
  Post([s] { s->reveal_remote = true; });
  if (state_->recent != nullptr) state_->recent->AfterOutboundConnect(peer_id, code, remember);
}

void WindowSessionUi::OnOutboundFrame(const std::string& peer_id, const std::string& jpeg) {
  if (state_->recent != nullptr) state_->recent->OnOutboundFrame(peer_id, jpeg);
}

}  // namespace ui
