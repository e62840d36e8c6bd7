/*
 * The viewer side of an extension channel. The constructor names features in the hello only for
 * the callbacks it was given, and registers a handler for each of them. File verdicts pass through
 * a single slot guarded by `mu_` and signalled through `cv_`: ExpectFile clears the slot, a
 * file-saved or file-failed message fills it, and WaitFile takes it out. Close sets `closed_` to
 * wake a waiter. The sending methods check that both sides named the feature, and they log a
 * failed send instead of returning it.
 */
#include "session/viewer_extensions.h"

#include <utility>
#include <vector>

#include "base/log.h"
#include "p2p/video_messages.h"

namespace session {
namespace {

// "file-confirm" is always named; the rest follow in a fixed order, e.g. clipboard and video
// without monitors give file-confirm, clipboard, video.
std::vector<std::string> ViewerFeatures(bool clipboard, bool monitors, bool video) {
  std::vector<std::string> f{std::string(p2p::ext::kFileConfirm)};
  if (clipboard) f.emplace_back(p2p::ext::kClipboard);
  if (monitors) f.emplace_back(p2p::ext::kMonitors);
  if (video) f.emplace_back(p2p::kVideoFeature);
  return f;
}

}  // namespace

viewerExtensions::viewerExtensions(
    std::shared_ptr<p2p::DataChannel> dc, std::function<void(std::string)> on_clipboard,
    std::function<void(std::vector<p2p::ext::MonitorInfo>)> on_monitors, bool video)
    : ext_(std::move(dc), ViewerFeatures(bool(on_clipboard), bool(on_monitors), video)) {
  // Handlers exist only for features this side named; a list the decoder refuses is logged and the
  // callback is not called.
  if (on_monitors) {
    ext_.Handle(std::string(p2p::ext::kMonitors), std::string(p2p::ext::kMonitorList),
                [on_monitors](const base::json::Value& m) {
                  auto list = p2p::ext::DecodeMonitorList(m);
                  if (!list) {
                    base::Log("расширения: monitors:", list.error());
                    return;
                  }
                  on_monitors(std::move(*list));
                });
  }
  // As for monitors: an undecodable clip message is logged and dropped.
  if (on_clipboard) {
    ext_.Handle(std::string(p2p::ext::kClipboard), std::string(p2p::ext::kClip),
                [on_clipboard](const base::json::Value& m) {
                  auto text = p2p::ext::DecodeClip(m);
                  if (!text) {
                    base::Log("расширения: clip:", text.error());
                    return;
                  }
                  on_clipboard(std::move(*text));
                });
  }
  // Shared by both file handlers: it stores the newest verdict, replacing an unread one, and
  // notifies after releasing the lock.
  auto verdict = [this](fileVerdict v) {
    {
      std::lock_guard lock(mu_);
      verdict_ = std::move(v);
    }
    cv_.notify_all();
  };
  ext_.Handle(std::string(p2p::ext::kFileConfirm), std::string(p2p::ext::kFileSaved),
              [verdict](const base::json::Value& m) {
                auto f = p2p::ext::DecodeFileSaved(m);
                if (!f) {
                  base::Log("расширения: file-saved:", f.error());
                  return;
                }
                verdict({.saved = true, .file = std::move(*f)});
              });
  ext_.Handle(std::string(p2p::ext::kFileConfirm), std::string(p2p::ext::kFileFailed),
              [verdict](const base::json::Value& m) {
                auto e = p2p::ext::DecodeFileFailed(m);
                if (!e) {
                  base::Log("расширения: file-failed:", e.error());
                  return;
                }
                verdict({.saved = false, .error = std::move(*e)});
              });
}

viewerExtensions::~viewerExtensions() {
  Close();
}

void viewerExtensions::Opened() {
  ext_.SendHello();
}

void viewerExtensions::Feed(std::string_view text) {
  ext_.Feed(text);
}

bool viewerExtensions::ConfirmsFiles() const {
  return ext_.Both(p2p::ext::kFileConfirm);
}

void viewerExtensions::ExpectFile() {
  std::lock_guard lock(mu_);
  verdict_.reset();
}

std::optional<fileVerdict> viewerExtensions::WaitFile(std::chrono::milliseconds limit,
                                                      const std::stop_token& stop) {
  std::unique_lock lock(mu_);
  // Returns on close, a verdict, a stop request or the limit. exchange hands the verdict over and
  // empties the slot, so a second WaitFile never sees the same verdict; a verdict present at close
  // is still returned.
  cv_.wait_for(lock, stop, limit, [&] { return closed_ || verdict_.has_value(); });
  return std::exchange(verdict_, std::nullopt);
}

void viewerExtensions::CancelFile() {
  if (!ConfirmsFiles()) return;
  if (auto sent = ext_.Send(p2p::ext::kFileConfirm, p2p::ext::kFileCancel); !sent) {
    base::Log("расширения: file-cancel:", sent.error());
  }
}

void viewerExtensions::SendClipboard(const std::string& text) {
  // A text is dropped silently unless both hellos named the clipboard.
  if (!ext_.Both(p2p::ext::kClipboard)) return;
  if (auto sent = ext_.Send(p2p::ext::kClipboard, p2p::ext::kClip, p2p::ext::EncodeClip(text));
      !sent) {
    base::Log("расширения: clip:", sent.error());
  }
}

void viewerExtensions::ChooseMonitor(int index) {
  if (!ext_.Both(p2p::ext::kMonitors)) return;
  if (auto sent = ext_.Send(p2p::ext::kMonitors, p2p::ext::kMonitorChoice,
                            p2p::ext::EncodeMonitorChoice(index));
      !sent) {
    base::Log("расширения: monitor:", sent.error());
  }
}

// `closed_` is never reset, so any WaitFile after Close returns at once. It is set before the
// channel closes so that a sender waiting for a verdict wakes first.
void viewerExtensions::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
  ext_.Close();
}

}  // namespace session
