// The viewer's end of the extension channel of one outbound connection (p2p/extension_channel.h):
// it says hello when the control channel opens, and waits for the host's word on a file just sent
// ("file-confirm"), hands on the host's list of monitors and sends the person's choice
// ("monitors"). With a host that never says hello nothing but the hello is ever sent.
//
// Threads: Opened on any thread (the channel's open handler); Feed on the session's pictures
// queue, in the channel's order; ExpectFile, WaitFile and CancelFile on the task that sends the
// file. Close (when the connection's entry ends) wakes a waiting sender.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "p2p/data_channel.h"
#include "p2p/extension_channel.h"
#include "p2p/extension_messages.h"

namespace session {

// What the host said of a file.
struct fileVerdict {
  bool saved = false;
  p2p::ext::FileSaved file;  // saved
  std::string error;         // not saved
};

class viewerExtensions {
 public:
  // With `on_clipboard` (not empty) this side offers the shared clipboard; it gets the texts the
  // host sends, on the pictures queue. With `on_monitors` (not empty) it offers the choice of
  // monitor; it gets each list of monitors the host sends, on the pictures queue. With `video` it
  // names the feature "video" (its port is made over channel() before Opened).
  explicit viewerExtensions(
      std::shared_ptr<p2p::DataChannel> dc, std::function<void(std::string)> on_clipboard = {},
      std::function<void(std::vector<p2p::ext::MonitorInfo>)> on_monitors = {},
      bool video = false);
  ~viewerExtensions();

  void Opened();
  void Feed(std::string_view text);

  // The host confirms files (both sides named "file-confirm").
  bool ConfirmsFiles() const;
  // Forgets an earlier verdict: the next one is for the file about to be sent.
  void ExpectFile();
  // The verdict on the expected file; nothing when `limit` passed, `stop` was requested or the
  // connection ended first.
  std::optional<fileVerdict> WaitFile(std::chrono::milliseconds limit, const std::stop_token& stop);
  // Tells the host to drop the partial file.
  void CancelFile();
  // Sends this computer's clipboard text when both sides share the clipboard. Any thread.
  void SendClipboard(const std::string& text);
  // Asks the host for monitor `index` when both sides named "monitors"; nothing otherwise. Any
  // thread.
  void ChooseMonitor(int index);

  void Close();

  p2p::ExtensionChannel& channel() { return ext_; }

 private:
  p2p::ExtensionChannel ext_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool closed_ = false;
  std::optional<fileVerdict> verdict_;
};

}  // namespace session
