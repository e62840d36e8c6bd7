/*
 * Wraps every peer the session's factory makes so that its control channel passes each incoming
 * message to the tap before the session's own handler. TappedPeer forwards every call to the real
 * peer except DataChannel, which builds one TappedChannel around the real channel and hands it to
 * the tap with SetChannel; from then on SendPing uses it. Seen runs on the stack's thread for
 * every message: it stamps ping echoes and counts picture bytes. Wrap relies on shared_from_this,
 * so the tap must already be owned by a shared_ptr.
 */
#include "channel_tap.h"

#include "p2p/messages.h"
#include "p2p/ping.h"

namespace benchsupport {
namespace {

// The real channel with the tap's hook in front of the session's message handler. Buffered-amount
// reports stay with the real channel, so a wait on the wrapper would not wake: the viewer sends
// only small messages (input, pings) and never waits.
class TappedChannel final : public p2p::DataChannel {
 public:
  TappedChannel(std::shared_ptr<p2p::DataChannel> real, std::shared_ptr<ChannelTap> tap)
      : real_(std::move(real)), tap_(std::move(tap)) {}

  std::string Label() const override { return real_->Label(); }
  base::Status Send(std::string_view data) override { return real_->Send(data); }
  base::Status SendText(std::string_view text) override { return real_->SendText(text); }
  uint64_t BufferedAmount() const override { return real_->BufferedAmount(); }
  p2p::ReadyState State() const override { return real_->State(); }
  void OnOpen(OpenHandler fn) override { real_->OnOpen(std::move(fn)); }
  void OnMessage(MessageHandler fn) override {
    // The session's handler is wrapped, not replaced: the tap sees each message first, then the
    // session gets it unchanged.
    real_->OnMessage([tap = tap_, fn = std::move(fn)](const p2p::DataChannelMessage& m) {
      tap->Seen(m);
      fn(m);
    });
  }
  void Close() override { real_->Close(); }

 private:
  const std::shared_ptr<p2p::DataChannel> real_;
  const std::shared_ptr<ChannelTap> tap_;
};

class TappedPeer final : public p2p::Peer {
 public:
  TappedPeer(std::shared_ptr<p2p::Peer> real, std::shared_ptr<ChannelTap> tap)
      : real_(std::move(real)), tap_(std::move(tap)) {}

  base::Result<std::string> HandleOfferAndCreateAnswer(const std::string& offer) override {
    return real_->HandleOfferAndCreateAnswer(offer);
  }
  base::Result<std::string> CreateOfferAndSetLocal() override {
    return real_->CreateOfferAndSetLocal();
  }
  base::Status ApplyAnswer(const std::string& sdp) override { return real_->ApplyAnswer(sdp); }
  base::Status AddRemoteICE(const std::string& c) override { return real_->AddRemoteICE(c); }
  base::Status Close() override { return real_->Close(); }
  bool HasPC() const override { return real_->HasPC(); }
  std::shared_ptr<p2p::PeerVideo> Video() override { return real_->Video(); }

  // The channel exists once the offer is made; the same tapped wrapper every time after that.
  std::shared_ptr<p2p::DataChannel> DataChannel() const override {
    // The lock makes the check and the creation one step, so every caller gets the same wrapper
    // and SetChannel runs once per peer.
    std::lock_guard lock(mu_);
    if (!tapped_) {
      auto real = real_->DataChannel();
      // Before the offer there is no channel; nothing is cached, so a later call tries again.
      if (!real) return nullptr;
      tapped_ = std::make_shared<TappedChannel>(real, tap_);
      tap_->SetChannel(tapped_);
    }
    return tapped_;
  }

 private:
  const std::shared_ptr<p2p::Peer> real_;
  const std::shared_ptr<ChannelTap> tap_;
  mutable std::mutex mu_;
  mutable std::shared_ptr<p2p::DataChannel> tapped_;
};

}  // namespace

p2p::PeerFactory ChannelTap::Wrap(p2p::PeerFactory real) {
  return [real = std::move(real), tap = shared_from_this()](
             const p2p::PeerConfig& cfg,
             p2p::PeerCallbacks callbacks) -> base::Result<std::shared_ptr<p2p::Peer>> {
    auto peer = real(cfg, std::move(callbacks));
    // A failed factory result is passed back as it is, without a wrapper.
    if (!peer) return peer;
    return std::shared_ptr<p2p::Peer>(std::make_shared<TappedPeer>(*peer, tap));
  };
}

void ChannelTap::Seen(const p2p::DataChannelMessage& m) {
  if (!m.binary) return;
  if (p2p::IsPingMessage(m.data)) {
    // Stamped before parsing, so the parse is not part of the round trip.
    auto arrived = Clock::now();
    // An echo whose number does not parse, or one that arrives while on_echo is unset, is dropped.
    if (auto seq = p2p::ParsePingSeq(m.data); seq && on_echo) on_echo(*seq, arrived);
    return;
  }
  // Only these two picture tags are counted; text messages and other binary messages are not.
  if (p2p::HasPrefix(m.data, p2p::kTagJPEG) || p2p::HasPrefix(m.data, p2p::kTagTiles)) {
    picture_bytes_ += m.data.size();
  }
}

void ChannelTap::SetChannel(std::shared_ptr<p2p::DataChannel> dc) {
  std::lock_guard lock(mu_);
  channel_ = std::move(dc);
}

bool ChannelTap::SendPing(int64_t seq) {
  std::shared_ptr<p2p::DataChannel> dc;
  {
    std::lock_guard lock(mu_);
    // Only the pointer copy is under the lock; the send happens outside it. Each new peer's
    // channel replaces the last.
    dc = channel_;
  }
  if (!dc || dc->State() != p2p::ReadyState::Open) return false;
  return dc->Send(p2p::BuildPing(seq)).has_value();
}

}  // namespace benchsupport
