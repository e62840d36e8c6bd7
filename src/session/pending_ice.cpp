// Remote ICE candidates that arrive before their peer can take them: on the host while the offer
// waits for the user (no peer yet), on the viewer before the answer (no remote description yet).
// What waits is bounded (controller.h): by number, by candidate and by what is in flight.
#include <algorithm>

#include "base/log.h"
#include "base/remote_text.h"
#include "session/controller.h"

namespace session {

bool controller::inFlightLocked(const std::string& remote) const {
  return offersInFlight_.contains(remote) || entries_.contains(remote);
}

void controller::tryAddRemoteICE(const std::string& remote, const std::shared_ptr<p2p::Peer>& peer,
                                 const std::string& candidate) {
  if (candidate.size() > kMaxCandidateBytes) {
    dropLog_.Logf("ice " + remote, "ICE от {}: кандидат в {} байт (больше 64 КиБ) отброшен",
                  base::QuoteRemoteID(remote), candidate.size());
    return;
  }
  if (peer) {
    auto added = peer->AddRemoteICE(candidate);
    if (added) return;
    remoteLog_.Log(remote, "AddRemoteICE (буфер):", base::QuoteRemote(added.error().message()));
  }
  enqueueICE(remote, candidate);
}

void controller::enqueueICE(const std::string& remote, const std::string& candidate) {
  {
    std::lock_guard lock(mu_);
    if (!inFlightLocked(remote)) {
      earlyICE_.emplace_back(remote, candidate);
      earlyICEBytes_ += candidate.size();
      while (earlyICEBytes_ > kMaxEarlyICEBytes) {
        earlyICEBytes_ -= earlyICE_.front().second.size();
        earlyICE_.pop_front();
      }
      return;
    }
    auto& list = pendingICE_[remote];
    if (list.size() < kMaxWaitingCandidates) {
      list.push_back(candidate);
      return;
    }
  }
  dropLog_.Logf("ice " + remote, "ICE от {}: уже ждут {} кандидатов, новый отброшен",
                base::QuoteRemoteID(remote), kMaxWaitingCandidates);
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
  // After whatever arrived while the lock was released; they wait for the next flush, as long as
  // their number is in flight and there is room.
  std::lock_guard lock(mu_);
  if (!inFlightLocked(remote)) return;
  auto& list = pendingICE_[remote];
  size_t room = kMaxWaitingCandidates - std::min(list.size(), kMaxWaitingCandidates);
  list.insert(list.end(), failed.begin(), failed.begin() + std::min(room, failed.size()));
}

void controller::clearPendingICE(const std::string& remote) {
  std::lock_guard lock(mu_);
  pendingICE_.erase(remote);
  std::erase_if(earlyICE_, [&](const auto& e) {
    if (e.first != remote) return false;
    earlyICEBytes_ -= e.second.size();
    return true;
  });
}

void controller::beginOffer(const std::string& remote) {
  std::lock_guard lock(mu_);
  ++offersInFlight_[remote];
  auto& list = pendingICE_[remote];
  std::erase_if(earlyICE_, [&](auto& e) {
    if (e.first != remote) return false;
    earlyICEBytes_ -= e.second.size();
    if (list.size() < kMaxWaitingCandidates) list.push_back(std::move(e.second));
    return true;
  });
  if (list.empty()) pendingICE_.erase(remote);
}

void controller::offerDone(const std::string& remote) {
  std::lock_guard lock(mu_);
  if (auto it = offersInFlight_.find(remote); it != offersInFlight_.end() && --it->second == 0) {
    offersInFlight_.erase(it);
  }
  if (!inFlightLocked(remote)) pendingICE_.erase(remote);
}

std::vector<std::string> controller::pendingICEFor(const std::string& remote) {
  std::lock_guard lock(mu_);
  auto it = pendingICE_.find(remote);
  return it == pendingICE_.end() ? std::vector<std::string>() : it->second;
}

size_t controller::earlyICEBytes() {
  std::lock_guard lock(mu_);
  return earlyICEBytes_;
}

}  // namespace session
