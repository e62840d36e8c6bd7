#include "p2p/rtc_data_channel.h"

#include "base/log.h"
#include "base/remote_text.h"
#include "p2p/rtc_runtime.h"

namespace p2p::rtc_runtime {
namespace {

// What a channel keeps for a message handler that has not been set yet. A channel nobody ever
// reads (a surplus channel from the remote side) stops growing here.
constexpr size_t kMaxEarlyBytes = 16 << 20;

ReadyState FromStack(webrtc::DataChannelInterface::DataState s) {
  switch (s) {
    case webrtc::DataChannelInterface::kConnecting:
      return ReadyState::Connecting;
    case webrtc::DataChannelInterface::kOpen:
      return ReadyState::Open;
    case webrtc::DataChannelInterface::kClosing:
      return ReadyState::Closing;
    case webrtc::DataChannelInterface::kClosed:
      return ReadyState::Closed;
  }
  return ReadyState::Closed;
}

}  // namespace

class RtcDataChannel::Observer : public webrtc::DataChannelObserver {
 public:
  explicit Observer(RtcDataChannel* owner) : owner_(owner) {}
  void OnStateChange() override { owner_->StateChanged(); }
  void OnMessage(const webrtc::DataBuffer& buffer) override { owner_->Received(buffer); }
  // A message that waited in the channel's queue went to the transport.
  void OnBufferedAmountChange(uint64_t) override { owner_->BufferedAmountFell(); }

 private:
  RtcDataChannel* owner_;
};

std::shared_ptr<RtcDataChannel> RtcDataChannel::Wrap(
    rtc::scoped_refptr<webrtc::DataChannelInterface> dc) {
  std::shared_ptr<RtcDataChannel> channel(new RtcDataChannel(std::move(dc)));
  channel->dc_->RegisterObserver(channel->observer_.get());
  return channel;
}

RtcDataChannel::RtcDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface> dc)
    : dc_(std::move(dc)), observer_(std::make_unique<Observer>(this)) {}

RtcDataChannel::~RtcDataChannel() {
  // A hop to the signaling thread: once it returns, no callback is running or will run.
  dc_->UnregisterObserver();
}

std::string RtcDataChannel::Label() const {
  return dc_->label();
}

base::Status RtcDataChannel::Send(std::string_view data) {
  return SendBuffer(data, true);
}

base::Status RtcDataChannel::SendText(std::string_view text) {
  return SendBuffer(text, false);
}

base::Status RtcDataChannel::SendBuffer(std::string_view data, bool binary) {
  webrtc::DataBuffer buffer(rtc::CopyOnWriteBuffer(data.data(), data.size()), binary);
  if (dc_->Send(buffer)) return {};
  return base::Failf("data channel refused a {} message of {} bytes (state {}, buffered {} bytes)",
                     binary ? "binary" : "text", data.size(), ReadyStateName(State()),
                     BufferedAmount());
}

uint64_t RtcDataChannel::BufferedAmount() const {
  return dc_->buffered_amount();
}

uint64_t RtcDataChannel::TransportBufferBytes() const {
  return SctpSendBufferBytes();
}

ReadyState RtcDataChannel::State() const {
  return FromStack(dc_->state());
}

void RtcDataChannel::OnOpen(OpenHandler fn) {
  Runtime::Get().RunOnSignaling([self = shared_from_this(), fn = std::move(fn)]() mutable {
    if (self->dc_->state() == webrtc::DataChannelInterface::kOpen) {
      self->on_open_ = nullptr;
      if (fn) fn();
    } else {
      self->on_open_ = std::move(fn);
    }
  });
}

void RtcDataChannel::OnMessage(MessageHandler fn) {
  Runtime::Get().RunOnSignaling([self = shared_from_this(), fn = std::move(fn)]() mutable {
    self->on_message_ = fn;
    if (!fn) return;
    auto early = std::move(self->early_);
    self->early_.clear();
    self->early_bytes_ = 0;
    for (auto& [data, binary] : early) fn(DataChannelMessage{data, binary});
  });
}

void RtcDataChannel::Close() {
  dc_->Close();
}

void RtcDataChannel::StateChanged() {
  ReportStateChange();  // a closing channel ends every wait for room in it
  if (dc_->state() != webrtc::DataChannelInterface::kOpen || !on_open_) return;
  OpenHandler fn = std::move(on_open_);
  on_open_ = nullptr;
  fn();
}

void RtcDataChannel::Received(const webrtc::DataBuffer& buffer) {
  std::string_view data(reinterpret_cast<const char*>(buffer.data.cdata()), buffer.data.size());
  if (on_message_) {
    MessageHandler handler = on_message_;  // the handler may replace itself
    handler(DataChannelMessage{data, buffer.binary});
    return;
  }
  if (early_bytes_ + data.size() > kMaxEarlyBytes) {
    if (!early_overflow_logged_) {
      // The label is the remote side's text.
      base::Log("DataChannel: no message handler yet, dropping messages of channel",
                base::QuoteRemote(Label()));
      early_overflow_logged_ = true;
    }
    return;
  }
  early_bytes_ += data.size();
  early_.emplace_back(std::string(data), buffer.binary);
}

}  // namespace p2p::rtc_runtime
