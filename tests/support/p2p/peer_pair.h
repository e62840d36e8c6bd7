// Two real Peers in one process, joined through an in-process candidate relay: a viewer that
// offers the "control" channel and a host that answers, with a stand-in for the host object on
// the answering side (or the test's own taker of the host's channels, such as a real
// host::ViewerHost). For tests and benchmarks of the peer link; run them in a loopback-only
// network namespace.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "candidate_relay.h"
#include "p2p/host_file_receiver.h"
#include "p2p/peer.h"

namespace testsupport {

// Counts a peer's callbacks; safe to read from any thread.
class PeerEvents {
 public:
  p2p::PeerCallbacks Callbacks();
  int Connected() const;
  int Disconnected() const;
  // Waits until the count reaches `n`; false after `timeout`.
  bool WaitConnected(int n, std::chrono::milliseconds timeout) const;
  bool WaitDisconnected(int n, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  int connected_ = 0, disconnected_ = 0;
};

// What takes the host's channels by default: the first one, once it is open, echoes pings and
// receives files as the host does, and ignores text messages as an original host does. Frames are sent by the test itself on Channel().
class StandInHost {
 public:
  // The peer's OnDataChannel: later channels are counted and left alone.
  void Take(std::shared_ptr<p2p::DataChannel> dc);
  // The viewer's channel once it is open, or nothing after `timeout`.
  std::shared_ptr<p2p::DataChannel> WaitChannel(std::chrono::milliseconds timeout) const;
  int Channels() const;
  // The text messages it got (and, as an original host, ignored).
  std::vector<std::string> Texts() const;

 private:
  void Serve(std::shared_ptr<p2p::DataChannel> dc);  // on the channel's thread, once open

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  int channels_ = 0;
  std::shared_ptr<p2p::DataChannel> open_channel_;
  std::vector<std::string> texts_;
  std::unique_ptr<p2p::HostFileReceiver> files_;  // used on the channel's thread only
};

struct PeerPairOptions {
  bool relayOnly = false;
  // Takes the channels the viewer opens, on the stack's thread; empty: the stand-in host, and
  // HostChannel() gives the open channel.
  std::function<void(std::shared_ptr<p2p::DataChannel>)> hostChannels;
};

class PeerPair {
 public:
  static constexpr const char* kViewerID = "111111111";
  static constexpr const char* kHostID = "222222222";

  // Creates both peers and exchanges offer, answer and candidates. The connection comes up in
  // the background; WaitOpen waits for it.
  static base::Result<std::unique_ptr<PeerPair>> Connect(const p2p::PeerConfig& cfg,
                                                         PeerPairOptions options = {});
  ~PeerPair();

  // Until both ends of the channel are open (with the test's own taker: the viewer's end), or the
  // error after `timeout`.
  base::Status WaitOpen(std::chrono::milliseconds timeout);

  p2p::Peer& viewer() { return *viewer_; }
  p2p::Peer& host() { return *host_; }
  std::shared_ptr<p2p::DataChannel> ViewerChannel() { return viewer_->DataChannel(); }
  std::shared_ptr<p2p::DataChannel> HostChannel(std::chrono::milliseconds timeout) {
    return stand_in_.WaitChannel(timeout);
  }
  StandInHost& standIn() { return stand_in_; }
  PeerEvents& viewerEvents() { return viewer_events_; }
  PeerEvents& hostEvents() { return host_events_; }
  CandidateRelay& relay() { return relay_; }
  const std::string& offer() const { return offer_; }
  const std::string& answer() const { return answer_; }

 private:
  PeerPair() = default;
  base::Status Negotiate();

  // Declared first so that they outlive the peers, whose callbacks use them.
  PeerEvents viewer_events_, host_events_;
  CandidateRelay relay_;
  StandInHost stand_in_;
  std::unique_ptr<p2p::Peer> viewer_, host_;
  std::string offer_, answer_;
  bool own_taker_ = false;
};

}  // namespace testsupport
