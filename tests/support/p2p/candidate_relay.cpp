/*
 * Forwards ICE candidates between peers registered under string ids, holding them per id until
 * Ready and recording every candidate and every refusal. To() queues each candidate on the
 * forwarder thread, which calls SendICE; Add runs AddRemoteICE outside the mutex.
 */
#include "candidate_relay.h"

namespace testsupport {

CandidateRelay::~CandidateRelay() {
  Stop();
}

void CandidateRelay::Stop() {
  forwarder_.Stop();
}

std::function<void(const std::string&)> CandidateRelay::To(const std::string& target) {
  // The callback only posts, so the thread that reports a candidate never waits on the receiving
  // peer; it captures this, so it must not be called once the relay is gone.
  return [this, target](const std::string& candidate) {
    forwarder_.Post([this, target, candidate] { SendICE(target, candidate); });
  };
}

void CandidateRelay::Attach(const std::string& id, p2p::Peer* peer) {
  std::lock_guard lock(mu_);
  entries_[id].peer = peer;
}

void CandidateRelay::Ready(const std::string& id) {
  std::vector<std::string> held;
  p2p::Peer* peer;
  {
    std::lock_guard lock(mu_);
    Entry& e = entries_[id];
    e.ready = true;
    // Held candidates are taken out under the lock and added after it; with no peer attached they
    // are taken out all the same and Add skips each one.
    held.swap(e.held);
    peer = e.peer;
  }
  for (const auto& c : held) Add(peer, c);
}

void CandidateRelay::SendICE(const std::string& target, const std::string& candidate) {
  p2p::Peer* peer = nullptr;
  {
    std::lock_guard lock(mu_);
    Entry& e = entries_[target];
    // Every candidate goes into all, which SentTo returns, whether it is then held or added.
    e.all.push_back(candidate);
    if (!e.ready || e.peer == nullptr) {
      e.held.push_back(candidate);
      return;
    }
    peer = e.peer;
  }
  Add(peer, candidate);
}

void CandidateRelay::Add(p2p::Peer* peer, const std::string& candidate) {
  if (peer == nullptr) return;
  if (auto added = peer->AddRemoteICE(candidate); !added) {
    std::lock_guard lock(mu_);
    refusals_.push_back(added.error().message());
  }
}

std::vector<std::string> CandidateRelay::SentTo(const std::string& id) const {
  std::lock_guard lock(mu_);
  auto it = entries_.find(id);
  return it == entries_.end() ? std::vector<std::string>() : it->second.all;
}

std::vector<std::string> CandidateRelay::Refusals() const {
  std::lock_guard lock(mu_);
  return refusals_;
}

}  // namespace testsupport
