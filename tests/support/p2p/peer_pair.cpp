#include "peer_pair.h"

#include <functional>
#include <stop_token>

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

namespace {

// The stand-in's waiting task, owned by the host peer like a real sender.
class StandInSender : public p2p::RunningScreenSender {
 public:
  explicit StandInSender(std::function<void(std::stop_token)> wait)
      : waiter_([wait = std::move(wait)](std::stop_token stop) { wait(stop); }) {}

 private:
  std::jthread waiter_;  // asked to stop and joined on destruction
};

}  // namespace

StandInHost::~StandInHost() = default;

p2p::ScreenSenders StandInHost::Senders() {
  p2p::ScreenSenders s;
  s.wholeFrame = [this](std::stop_token ctx, std::shared_ptr<p2p::RemoteChannelQueue> q,
                        p2p::ScreenSenderConfig c) {
    return Start("wholeFrame", ctx, std::move(q), std::move(c));
  };
  s.tiles = [this](std::stop_token ctx, std::shared_ptr<p2p::RemoteChannelQueue> q,
                   p2p::ScreenSenderConfig c) {
    return Start("tiles", ctx, std::move(q), std::move(c));
  };
  return s;
}

std::vector<std::pair<std::string, p2p::ScreenSenderConfig>> StandInHost::Starts() const {
  std::lock_guard lock(mu_);
  return starts_;
}

base::Result<std::unique_ptr<p2p::RunningScreenSender>> StandInHost::Start(
    const std::string& which, std::stop_token ctx,
    std::shared_ptr<p2p::RemoteChannelQueue> channels, p2p::ScreenSenderConfig c) {
  {
    std::lock_guard lock(mu_);
    starts_.emplace_back(which, std::move(c));
  }
  // Like a real sender: wait for the channel on a task of its own, then serve it once open.
  return std::make_unique<StandInSender>([this, ctx, channels](std::stop_token own) {
    std::stop_source either;
    std::stop_callback on_ctx(ctx, [&] { either.request_stop(); });
    std::stop_callback on_own(own, [&] { either.request_stop(); });
    auto popped = channels->Pop(either.get_token(), 45s);
    if (!popped.channel) return;
    auto dc = popped.channel;
    dc->OnOpen([this, dc] { Serve(dc); });
  });
}

void StandInHost::Serve(std::shared_ptr<p2p::DataChannel> dc) {
  files_ = std::make_unique<p2p::HostFileReceiver>();
  std::weak_ptr<p2p::DataChannel> weak = dc;
  dc->OnMessage([this, weak](const p2p::DataChannelMessage& m) {
    if (!m.binary) return;
    if (p2p::IsPingMessage(m.data)) {
      if (auto dc = weak.lock()) (void)dc->Send(m.data);
      return;
    }
    files_->Feed(m.data);
  });
  std::lock_guard lock(mu_);
  open_channel_ = std::move(dc);
  cv_.notify_all();
}

std::shared_ptr<p2p::DataChannel> StandInHost::WaitChannel(
    std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, timeout, [&] { return open_channel_ != nullptr; });
  return open_channel_;
}

// PeerPair

base::Result<std::unique_ptr<PeerPair>> PeerPair::Connect(const config::AppConfig& cfg,
                                                          PeerPairOptions options) {
  std::unique_ptr<PeerPair> pair(new PeerPair);
  p2p::PeerOptions viewer_options, host_options;
  viewer_options.relayOnlyForTests = host_options.relayOnlyForTests = options.relayOnly;
  pair->real_senders_ = options.realSenders;
  if (!options.realSenders) host_options.screenSenders = pair->stand_in_.Senders();
  auto viewer = p2p::NewPeer(cfg, pair->viewer_events_.Callbacks(), viewer_options);
  if (!viewer) return base::Fail(viewer.error());
  pair->viewer_ = std::move(*viewer);
  auto host = p2p::NewPeer(cfg, pair->host_events_.Callbacks(), host_options);
  if (!host) return base::Fail(host.error());
  pair->host_ = std::move(*host);
  if (auto ok = pair->Negotiate(options); !ok) return base::Fail(ok.error());
  return pair;
}

base::Status PeerPair::Negotiate(const PeerPairOptions& options) {
  relay_.Attach(kViewerID, viewer_.get());
  relay_.Attach(kHostID, host_.get());
  auto offer = viewer_->CreateOfferAndSetLocal(stop_.get_token(), relay_, kViewerID, kHostID);
  if (!offer) return base::Fail(base::Wrap("CreateOfferAndSetLocal: ", offer.error()));
  auto answer = host_->HandleOfferAndCreateAnswer(stop_.get_token(), relay_, kViewerID, *offer,
                                                  options.settings);
  if (!answer) return base::Fail(base::Wrap("HandleOfferAndCreateAnswer: ", answer.error()));
  answer_ = *answer;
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
  if (!real_senders_ && !stand_in_.WaitChannel(std::max(left, 1ms))) {
    return base::Fail("the host's side of the channel did not open");
  }
  return {};
}

PeerPair::~PeerPair() {
  stop_.request_stop();
  if (viewer_) viewer_->Close();
  if (host_) host_->Close();
}

}  // namespace testsupport
