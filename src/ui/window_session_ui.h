// The main window as the session sees it (SessionUi): every call from the session's threads is
// posted to the UI thread, in order per calling thread; the permission dialog is the one call that
// waits, until its dialog is on screen.
#pragma once

#include "session/session_ui.h"
#include "ui/window_state.h"

namespace ui {

class WindowSessionUi : public session::SessionUi {
 public:
  // `state` must outlive every post this object makes, which holds while the UI queue runs only
  // during the window's event loop.
  explicit WindowSessionUi(MainWindowState* state) : state_(state) {}

  void PostStatus(std::string text) override;
  uint64_t ShowPermissionDialog(session::PermissionRequest request,
                                std::function<void(bool)> answer) override;
  void ClosePermissionDialog(uint64_t id) override;
  void SetRemoteInput(std::function<void(std::string event_json)> send) override;
  void ClearRemotePicture() override;
  void ShowRemoteMonitors(std::vector<session::RemoteMonitor> list) override;
  void OfferRemoteJPEG(std::string jpeg) override;
  void OfferRemotePicture(screen::RGBAImage picture) override;
  void AfterOutboundConnect(const std::string& peer_id, const std::string& code,
                            bool remember) override;
  void OnOutboundFrame(const std::string& peer_id, const std::string& jpeg) override;
  void WatchClipboard() override;
  void PutClipboardText(std::string text) override;

 private:
  MainWindowState* state_;
};

}  // namespace ui
