// The stack's data channel behind the program's DataChannel interface.
//
// Internal to the peer: included only by files compiled with DCHECK_ALWAYS_ON. Handlers and the
// state they use live on the stack's signaling thread; every other method may be called from
// any thread.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "api/data_channel_interface.h"
#include "p2p/data_channel.h"

namespace p2p::rtc_runtime {

class RtcDataChannel : public DataChannel, public std::enable_shared_from_this<RtcDataChannel> {
 public:
  // Starts observing `dc` at once, so no message is lost before handlers are set.
  static std::shared_ptr<RtcDataChannel> Wrap(rtc::scoped_refptr<webrtc::DataChannelInterface> dc);
  ~RtcDataChannel() override;

  std::string Label() const override;
  base::Status Send(std::string_view data) override;
  base::Status SendText(std::string_view text) override;
  uint64_t BufferedAmount() const override;
  uint64_t TransportBufferBytes() const override;
  ReadyState State() const override;
  void OnOpen(OpenHandler fn) override;
  void OnMessage(MessageHandler fn) override;
  void Close() override;

 private:
  class Observer;
  explicit RtcDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface> dc);
  void StateChanged();
  void Received(const webrtc::DataBuffer& buffer);
  base::Status SendBuffer(std::string_view data, bool binary);
  void BufferedAmountFell() { ReportBufferedAmount(dc_->buffered_amount()); }

  rtc::scoped_refptr<webrtc::DataChannelInterface> dc_;
  std::unique_ptr<Observer> observer_;
  // Signaling thread only.
  OpenHandler on_open_;
  MessageHandler on_message_;
  std::deque<std::pair<std::string, bool>> early_;  // arrived before a message handler was set
  size_t early_bytes_ = 0;
  bool early_overflow_logged_ = false;
};

}  // namespace p2p::rtc_runtime
