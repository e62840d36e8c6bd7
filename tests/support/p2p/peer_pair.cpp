#include "peer_pair.h"

#include <algorithm>
#include <functional>
#include <thread>

#include "p2p/ping.h"

namespace testsupport {

using namespace std::chrono_literals;

// PeerEvents

p2p::PeerCallbacks PeerEvents::Callbacks() {
  p2p::PeerCallbacks cb;
  cb.OnConnected = [this] {
    std::lock_guard lock(mu_);
    ++connected_;
    cv_.notify_all();
  };
  cb.OnDisconnected = [this] {
    std::lock_guard lock(mu_);
    ++disconnected_;
    cv_.notify_all();
  };
  return cb;
}

int PeerEvents::Connected() const {
  std::lock_guard lock(mu_);
  return connected_;
}

int PeerEvents::Disconnected() const {
  std::lock_guard lock(mu_);
  return disconnected_;
}

bool PeerEvents::WaitConnected(int n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return connected_ >= n; });
}

bool PeerEvents::WaitDisconnected(int n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return disconnected_ >= n; });
}

// StandInHost

void StandInHost::Take(std::shared_ptr<p2p::DataChannel> dc) {
  {
    std::lock_guard lock(mu_);
    // Only the first channel is served; later ones are counted for Channels() and otherwise left
    // alone.
    if (++channels_ > 1) return;
  }
  dc->OnOpen([this, dc] { Serve(dc); });
}

void StandInHost::Serve(std::shared_ptr<p2p::DataChannel> dc) {
  // Created before the handler is set, so no binary message finds it null.
  files_ = std::make_unique<p2p::HostFileReceiver>();
  // The handler holds the channel weakly so that, stored in that channel, it does not keep the
  // channel alive.
  std::weak_ptr<p2p::DataChannel> weak = dc;
  dc->OnMessage([this, weak](const p2p::DataChannelMessage& m) {
    if (!m.binary) {
      std::lock_guard lock(mu_);
      texts_.emplace_back(m.data);
      return;
    }
    if (p2p::IsPingMessage(m.data)) {
      if (auto dc = weak.lock()) (void)dc->Send(m.data);
      return;
    }
    files_->Feed(m.data);
  });
  std::lock_guard lock(mu_);
  // Published last, after the handler is in place, so WaitChannel hands out a channel that already
  // answers; on timeout WaitChannel returns null.
  open_channel_ = std::move(dc);
  cv_.notify_all();
}

std::shared_ptr<p2p::DataChannel> StandInHost::WaitChannel(
    std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, timeout, [&] { return open_channel_ != nullptr; });
  return open_channel_;
}

std::vector<std::string> StandInHost::Texts() const {
  std::lock_guard lock(mu_);
  return texts_;
}

int StandInHost::Channels() const {
  std::lock_guard lock(mu_);
  return channels_;
}

// PeerPair

base::Result<std::unique_ptr<PeerPair>> PeerPair::Connect(const p2p::PeerConfig& cfg,
                                                          PeerPairOptions options) {
  std::unique_ptr<PeerPair> pair(new PeerPair);
  p2p::PeerConfig peer_cfg = cfg;
  peer_cfg.relayOnlyForTests = options.relayOnly;
  pair->own_taker_ = bool(options.hostChannels);
  p2p::PeerCallbacks viewer_cb = pair->viewer_events_.Callbacks();
  // Each side's local candidates go to the other side's id.
  viewer_cb.OnLocalCandidate = pair->relay_.To(kHostID);
  p2p::PeerCallbacks host_cb = pair->host_events_.Callbacks();
  host_cb.OnLocalCandidate = pair->relay_.To(kViewerID);
  if (options.hostChannels) {
    host_cb.OnDataChannel = std::move(options.hostChannels);
  } else {
    host_cb.OnDataChannel = [stand_in = &pair->stand_in_](std::shared_ptr<p2p::DataChannel> dc) {
      stand_in->Take(std::move(dc));
    };
  }
  auto viewer = p2p::NewPeer(peer_cfg, std::move(viewer_cb));
  if (!viewer) return base::Fail(viewer.error());
  pair->viewer_ = std::move(*viewer);
  auto host = p2p::NewPeer(peer_cfg, std::move(host_cb));
  if (!host) return base::Fail(host.error());
  pair->host_ = std::move(*host);
  if (auto ok = pair->Negotiate(); !ok) return base::Fail(ok.error());
  return pair;
}

base::Status PeerPair::Negotiate() {
  relay_.Attach(kViewerID, viewer_.get());
  relay_.Attach(kHostID, host_.get());
  auto offer = viewer_->CreateOfferAndSetLocal();
  if (!offer) return base::Fail(base::Wrap("CreateOfferAndSetLocal: ", offer.error()));
  offer_ = *offer;
  auto answer = host_->HandleOfferAndCreateAnswer(*offer);
  if (!answer) return base::Fail(base::Wrap("HandleOfferAndCreateAnswer: ", answer.error()));
  answer_ = *answer;
  // The host has the viewer's offer as its remote description now, so the viewer's candidates can
  // be added; the viewer becomes ready only after ApplyAnswer, so until then candidates for it
  // stay held in the relay.
  relay_.Ready(kHostID);
  if (auto ok = viewer_->ApplyAnswer(answer_); !ok) {
    return base::Fail(base::Wrap("ApplyAnswer: ", ok.error()));
  }
  relay_.Ready(kViewerID);
  return {};
}

base::Status PeerPair::WaitOpen(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto dc = viewer_->DataChannel();
  if (!dc) return base::Fail("the viewer has no channel");
  while (dc->State() != p2p::ReadyState::Open) {
    if (std::chrono::steady_clock::now() > deadline) {
      return base::Failf("the viewer's channel is still {} after {} ms",
                         p2p::ReadyStateName(dc->State()), timeout.count());
    }
    std::this_thread::sleep_for(10ms);
  }
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (!own_taker_ && !stand_in_.WaitChannel(std::max(left, 1ms))) {
    return base::Fail("the host's side of the channel did not open");
  }
  return {};
}

PeerPair::~PeerPair() {
  if (viewer_) viewer_->Close();
  if (host_) host_->Close();
  relay_.Stop();  // before the peers go: it may be adding a candidate to one
}

}  // namespace testsupport
