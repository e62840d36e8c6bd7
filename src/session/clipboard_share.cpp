// The shared clipboard of this computer with the computers it is connected to: texts copied here
// go to each connection that agreed on "clipboard" (an outbound one only while it controls the
// other computer; an incoming one only when this host lets its viewers control it), and texts
// from them land on this clipboard.
#include "base/log.h"
#include "p2p/extension_messages.h"
#include "session/controller.h"

namespace session {

bool controller::sharesClipboard() {
  auto s = settings().Get();
  return !(s && s->SharedClipboardOff);
}

void controller::LocalClipboardChanged(const std::string& text) {
  {
    std::lock_guard lock(clipMu_);
    if (text == clipLast_) return;
    if (text.size() > p2p::ext::kMaxClipboardText) {
      if (!std::exchange(clipTooBigLogged_, true)) {
        base::Logf("буфер обмена: текст больше {} байт не передаётся",
                   p2p::ext::kMaxClipboardText);
      }
      return;
    }
    clipLast_ = text;
  }
  if (!sharesClipboard()) return;
  std::vector<std::shared_ptr<viewerExtensions>> viewers;
  std::vector<std::shared_ptr<host::ViewerHost>> hosts;
  {
    std::lock_guard lock(mu_);
    for (const auto& [remote, conn] : entries_) {
      if (conn.host) hosts.push_back(conn.host);
      if (conn.ext && remote == outboundControlID_) viewers.push_back(conn.ext);
    }
  }
  for (const auto& h : hosts) h->SendClipboard(text);
  for (const auto& v : viewers) v->SendClipboard(text);
}

void controller::remoteClipboard(std::string text) {
  if (!sharesClipboard()) return;
  // The size only: the text may be anything the person copied.
  base::Logf("буфер обмена: получен текст ({} байт)", text.size());
  {
    std::lock_guard lock(clipMu_);
    clipLast_ = text;
  }
  ui_->PutClipboardText(std::move(text));
}

}  // namespace session
