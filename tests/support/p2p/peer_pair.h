// Two real Peers in one process, joined through an in-process candidate relay: a viewer that
// offers the "control" channel and a host that answers, with a stand-in for the host's screen
// sender on the answering side (or the real senders, on request). For tests and benchmarks of the
// peer link; run them in a loopback-only network namespace.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

// What the answering peer starts instead of a real screen sender: it takes the viewer's channel
// from the queue and, once it is open, echoes pings and receives files as the host does. Frames
// are sent by the test itself on Channel().
class StandInHost {
 public:
  StandInHost() = default;
  ~StandInHost();
  StandInHost(const StandInHost&) = delete;
  StandInHost& operator=(const StandInHost&) = delete;

  // Starters that record which sender was asked for ("tiles" or "wholeFrame") and its settings.
  // The stand-in they return stops waiting for the channel when the host peer lets it go.
  p2p::ScreenSenders Senders();
  std::vector<std::pair<std::string, p2p::ScreenSenderConfig>> Starts() const;

  // The viewer's channel once it is open, or nothing after `timeout`.
  std::shared_ptr<p2p::DataChannel> WaitChannel(std::chrono::milliseconds timeout) const;

 private:
  base::Result<std::unique_ptr<p2p::RunningScreenSender>> Start(
      const std::string& which, std::stop_token ctx,
      std::shared_ptr<p2p::RemoteChannelQueue> channels, p2p::ScreenSenderConfig c);
  void Serve(std::shared_ptr<p2p::DataChannel> dc);  // on the channel's thread, once open

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::pair<std::string, p2p::ScreenSenderConfig>> starts_;
  std::shared_ptr<p2p::DataChannel> open_channel_;
  std::unique_ptr<p2p::HostFileReceiver> files_;  // used on the channel's thread only
};

struct PeerPairOptions {
  // Given to the host's HandleOfferAndCreateAnswer; empty starts no sender.
  std::optional<p2p::ScreenSenderConfig> settings = p2p::ScreenSenderConfig{"tiles"};
  bool relayOnly = false;
  // The program's own screen senders on the host instead of the stand-in: the host then streams
  // display 0 of the process-wide capturer, and HostChannel() stays empty.
  bool realSenders = false;
};

class PeerPair {
 public:
  static constexpr const char* kViewerID = "111111111";
  static constexpr const char* kHostID = "222222222";

  // Creates both peers and exchanges offer, answer and candidates. The connection comes up in
  // the background; WaitOpen waits for it.
  static base::Result<std::unique_ptr<PeerPair>> Connect(const config::AppConfig& cfg,
                                                         PeerPairOptions options = {});
  ~PeerPair();

  // Until both ends of the channel are open (with real senders: the viewer's end), or the error
  // after `timeout`.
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
  const std::string& answer() const { return answer_; }

 private:
  PeerPair() = default;
  base::Status Negotiate(const PeerPairOptions& options);

  // Declared first so that they outlive the peers, whose callbacks and candidate sends use them.
  PeerEvents viewer_events_, host_events_;
  CandidateRelay relay_;
  StandInHost stand_in_;
  std::stop_source stop_;
  std::unique_ptr<p2p::Peer> viewer_, host_;
  std::string answer_;
  bool real_senders_ = false;
};

}  // namespace testsupport
