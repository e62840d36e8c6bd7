// What the connection controller shows or asks of the person at the computer. The main window
// implements it; tests use a fake. The session never includes a GUI toolkit header.
//
// Every method may be called from any thread. All but ShowPermissionDialog return at once: the
// window posts the work to its UI thread, and posts made from one thread run in the order they
// were made (the session relies on that, e.g. "detach input, clear picture, show status").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "screen/image.h"

namespace session {

// One monitor of the computer this one is connected to, as its host listed it.
struct RemoteMonitor {
  std::string name;  // the host's name of it; may be ""
  int width = 0, height = 0;
  bool primary = false;
  bool operator==(const RemoteMonitor&) const = default;
};

struct PermissionRequest {
  std::string title;    // "Входящее подключение"
  std::string text;     // the question, with the viewer's number in display form
  std::string confirm;  // "Разрешить"
  std::string dismiss;  // "Отказать"
};

class SessionUi {
 public:
  virtual ~SessionUi() = default;

  // Replaces the text of the status line.
  virtual void PostStatus(std::string text) = 0;

  // Shows a modal confirmation dialog over the window and returns once it is on screen (this is
  // the one call that waits for the UI thread), with the dialog's id; 0 when there is no window to
  // show it in (`answer` then gets false). `answer` is called at most once, on the UI thread, with
  // true for the confirm button and false for the dismiss button or closing the dialog. Several
  // dialogs may be open at once.
  virtual uint64_t ShowPermissionDialog(PermissionRequest request,
                                        std::function<void(bool)> answer) = 0;
  // Takes the dialog `id` off the screen as if the dismiss button had been pressed (its `answer`
  // gets false); nothing happens when it is no longer open. Returns at once.
  virtual void ClosePermissionDialog(uint64_t id) = 0;

  // Makes the remote view send its input events (the JSON text of each event) to `send`, or,
  // with an empty function, stop producing input. `send` is called on the UI thread.
  virtual void SetRemoteInput(std::function<void(std::string event_json)> send) = 0;
  // Replaces the remote picture by the dark grey "no picture" one; a choice of monitors offered
  // for the picture goes with it.
  virtual void ClearRemotePicture() = 0;
  // The monitors of the computer of the outbound connection (a copy of this program lists them,
  // again when they change; element i is monitor index i). The window offers the choice when there
  // is more than one, and keeps the monitor chosen unless the new list has no such index (then
  // monitor 0, as the host does).
  virtual void ShowRemoteMonitors(std::vector<RemoteMonitor> /*list*/) {}
  // Offers one complete JPEG picture to the remote view; a slow view skips to the newest.
  virtual void OfferRemoteJPEG(std::string jpeg) = 0;
  // Offers one decoded picture (of the video track) to the remote view, which shows it without
  // decoding; a slow view skips to the newest.
  virtual void OfferRemotePicture(screen::RGBAImage picture) = 0;

  // The strip of recent computers. Without a strip these do nothing.
  // After a successful outbound connection: remember `peer_id` (with `code` when `remember`).
  virtual void AfterOutboundConnect(const std::string& peer_id, const std::string& code,
                                    bool remember) = 0;
  // Every picture received over an outbound connection (not during a connection test).
  virtual void OnOutboundFrame(const std::string& peer_id, const std::string& jpeg) = 0;

  // The shared clipboard. A connection that may share it has begun: from now on the window
  // watches its clipboard and reports each new text (session::LocalClipboardChanged); what it
  // holds right now is not reported.
  virtual void WatchClipboard() {}
  // Puts text from the other computer on this computer's clipboard; the window does not report
  // it back as a change.
  virtual void PutClipboardText(std::string /*text*/) {}
};

}  // namespace session
