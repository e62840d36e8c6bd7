// A tap on the viewer's control channel for the link benchmarks: the viewer is the real session
// with real WebRTC peers, and the tap sits between the session and each peer it makes. It counts
// the picture bytes that arrive, timestamps ping echoes where the stack delivers them, and sends
// pings of its own on the same channel (the session sends pings only during a connection test,
// and ignores echoes otherwise, so the tap's pings disturb nothing).
//
// Threads: the message hook runs on the WebRTC stack's thread and only counts and stamps;
// SendPing may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "p2p/data_channel.h"
#include "p2p/peer.h"

namespace benchsupport {

class ChannelTap : public std::enable_shared_from_this<ChannelTap> {
 public:
  using Clock = std::chrono::steady_clock;

  // Called with the sequence number of every ping echo and when it arrived, on the stack's thread.
  // Set before the session makes its first peer.
  std::function<void(int64_t seq, Clock::time_point arrived)> on_echo;

  // The session's peers, each with its control channel tapped.
  p2p::PeerFactory Wrap(p2p::PeerFactory real);

  // "JP1" and "TL1" bytes received so far (chunk headers included: what crossed the link).
  uint64_t PictureBytes() const { return picture_bytes_; }
  // Sends a "PNG1" ping on the channel of the newest peer; false when it has no open channel.
  bool SendPing(int64_t seq);

  // For the tapped channels: one message as the stack delivers it.
  void Seen(const p2p::DataChannelMessage& m);
  // For the tapped peers: the channel pings go out on.
  void SetChannel(std::shared_ptr<p2p::DataChannel> dc);

 private:
  std::atomic<uint64_t> picture_bytes_{0};
  std::mutex mu_;
  std::shared_ptr<p2p::DataChannel> channel_;
};

}  // namespace benchsupport
