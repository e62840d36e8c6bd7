// An in-process stand-in for the signaling server's candidate forwarding between two Peers.
//
// Candidates sent to a peer number are held until that number is marked ready (its peer has its
// remote description), then added in arrival order; later ones are added at once. The relay
// records every payload and every refusal so tests can look at what crossed. A peer reports its
// candidates on the stack's thread, which must not wait for the stack: To() hands them to a
// thread of the relay's own, as the session hands them to its queue.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/serial_executor.h"
#include "p2p/peer.h"

namespace testsupport {

class CandidateRelay {
 public:
  ~CandidateRelay();

  // The peer that receives candidates sent to `id`; it must outlive the relay's use.
  void Attach(const std::string& id, p2p::Peer* peer);
  // `id`'s peer can take candidates now: the held ones are added.
  void Ready(const std::string& id);

  // Forwards one candidate to `target` on the calling thread.
  void SendICE(const std::string& target, const std::string& candidate);
  // An OnLocalCandidate callback that forwards to `target` from the relay's thread.
  std::function<void(const std::string&)> To(const std::string& target);
  // Forwards nothing more; waits for a forward under way. Call it once the peers are closed and
  // before they go.
  void Stop();

  std::vector<std::string> SentTo(const std::string& id) const;
  std::vector<std::string> Refusals() const;

 private:
  void Add(p2p::Peer* peer, const std::string& candidate);

  mutable std::mutex mu_;
  struct Entry {
    p2p::Peer* peer = nullptr;
    bool ready = false;
    std::vector<std::string> held;
    std::vector<std::string> all;
  };
  std::map<std::string, Entry> entries_;
  std::vector<std::string> refusals_;
  base::SerialExecutor forwarder_{"relay"};
};

}  // namespace testsupport
