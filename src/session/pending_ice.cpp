// Remote ICE candidates that arrive before their peer can take them: on the host while the offer
// waits for the user (no peer yet), on the viewer before the answer (no remote description yet).
#include "base/log.h"
#include "base/remote_text.h"
#include "session/controller.h"

namespace session {

void controller::tryAddRemoteICE(const std::string& remote, const std::shared_ptr<p2p::Peer>& peer,
                                 const std::string& candidate) {
  if (peer) {
    auto added = peer->AddRemoteICE(candidate);
    if (added) return;
    remoteLog_.Log(remote, "AddRemoteICE (буфер):", base::QuoteRemote(added.error().message()));
  }
  enqueueICE(remote, candidate);
}

void controller::enqueueICE(const std::string& remote, const std::string& candidate) {
  std::lock_guard lock(mu_);
  pendingICE_[remote].push_back(candidate);
}

void controller::flushPendingICE(const std::string& remote,
                                 const std::shared_ptr<p2p::Peer>& peer) {
  if (!peer) return;
  std::vector<std::string> waiting;
  {
    std::lock_guard lock(mu_);
    auto it = pendingICE_.find(remote);
    if (it == pendingICE_.end()) return;
    waiting = std::move(it->second);
    pendingICE_.erase(it);
  }
  std::vector<std::string> failed;
  for (const std::string& candidate : waiting) {
    if (auto added = peer->AddRemoteICE(candidate); !added) {
      remoteLog_.Log(remote, "AddRemoteICE (flush):", base::QuoteRemote(added.error().message()));
      failed.push_back(candidate);
    }
  }
  if (failed.empty()) return;
  // After whatever arrived while the lock was released; they wait for the next flush.
  std::lock_guard lock(mu_);
  auto& list = pendingICE_[remote];
  list.insert(list.end(), failed.begin(), failed.end());
}

void controller::clearPendingICE(const std::string& remote) {
  std::lock_guard lock(mu_);
  pendingICE_.erase(remote);
}

std::vector<std::string> controller::pendingICEFor(const std::string& remote) {
  std::lock_guard lock(mu_);
  auto it = pendingICE_.find(remote);
  return it == pendingICE_.end() ? std::vector<std::string>() : it->second;
}

}  // namespace session
