/*
 * Accept is the shared path of both sends: it checks the state and the refusal limit, records the
 * message, adjusts the buffered amount and hands the message to a joined peer, whose Receive posts
 * it to its delivery executor, which calls Deliver. Deliver and OnMessage serialize handler calls
 * on deliver_mu_ and park messages in early_ until a handler exists. Each callback (open, message,
 * reports) runs after mu_ is released.
 */
#include "fake_data_channel.h"

#include <algorithm>

namespace testsupport {

FakeDataChannel::FakeDataChannel(p2p::ReadyState initial, std::string label)
    : label_(std::move(label)), state_(initial) {}

FakeDataChannel::~FakeDataChannel() {
  if (delivery_) delivery_->Stop();
}

base::Status FakeDataChannel::Send(std::string_view data) {
  return Accept(data, true);
}

base::Status FakeDataChannel::SendText(std::string_view text) {
  return Accept(text, false);
}

base::Status FakeDataChannel::Accept(std::string_view data, bool binary) {
  std::shared_ptr<FakeDataChannel> peer;
  {
    std::lock_guard lock(mu_);
    if (state_ != p2p::ReadyState::Open) return base::Fail("fake: channel is not open");
    // refuse_after_ is an absolute count of accepted sends: with 3 accepted, RefuseSendsAfter(2)
    // sets it to 5, so sends 4 and 5 pass and the sixth fails unrecorded.
    if (accepted_ >= refuse_after_) return base::Fail("fake: send refused");
    ++accepted_;
    (binary ? sent_ : sent_text_).emplace_back(data);
    // With both modes on, a send first sets the amount and then adds its size: after-send 1000 and
    // a 200-byte send leave 1200.
    if (buffered_after_send_) buffered_ = *buffered_after_send_;
    if (queue_sends_) buffered_ += data.size();
    peer = peer_.lock();
  }
  sent_cv_.notify_all();
  if (peer) peer->Receive(std::string(data), binary);
  return {};
}

uint64_t FakeDataChannel::BufferedAmount() const {
  std::lock_guard lock(mu_);
  ++buffered_queries_;
  return buffered_;
}

p2p::ReadyState FakeDataChannel::State() const {
  std::lock_guard lock(mu_);
  return state_;
}

void FakeDataChannel::OnOpen(OpenHandler fn) {
  std::unique_lock lock(mu_);
  if (state_ != p2p::ReadyState::Open) {
    on_open_ = std::move(fn);
    return;
  }
  lock.unlock();
  if (fn) fn();
}

void FakeDataChannel::OnMessage(MessageHandler fn) {
  // Held across the drain so a Deliver on another thread waits until the early messages are handed
  // over in arrival order; a handler must not call Deliver or OnMessage on this channel, as this
  // mutex is not recursive.
  std::lock_guard deliver(deliver_mu_);
  std::deque<std::pair<std::string, bool>> early;
  {
    std::lock_guard lock(mu_);
    on_message_ = fn;
    early.swap(early_);
  }
  for (auto& [data, binary] : early) {
    if (fn) fn(p2p::DataChannelMessage{data, binary});
  }
}

void FakeDataChannel::Close() {
  SetState(p2p::ReadyState::Closed);
}

std::vector<std::string> FakeDataChannel::Sent() const {
  std::lock_guard lock(mu_);
  return sent_;
}

std::vector<std::string> FakeDataChannel::SentText() const {
  std::lock_guard lock(mu_);
  return sent_text_;
}

bool FakeDataChannel::WaitForSentText(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return sent_cv_.wait_for(lock, timeout, [&] { return sent_text_.size() >= n; });
}

size_t FakeDataChannel::SentCount() const {
  std::lock_guard lock(mu_);
  return sent_.size();
}

bool FakeDataChannel::WaitForSent(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return sent_cv_.wait_for(lock, timeout, [&] { return sent_.size() >= n; });
}

void FakeDataChannel::ClearSent() {
  std::lock_guard lock(mu_);
  sent_.clear();
  sent_text_.clear();
}

void FakeDataChannel::SetBufferedAmount(uint64_t amount) {
  {
    std::lock_guard lock(mu_);
    buffered_ = amount;
  }
  ReportBufferedAmount(amount);
}

void FakeDataChannel::SetBufferedAmountAfterSend(uint64_t amount) {
  std::lock_guard lock(mu_);
  buffered_after_send_ = amount;
}

void FakeDataChannel::QueueSends() {
  std::lock_guard lock(mu_);
  queue_sends_ = true;
}

uint64_t FakeDataChannel::Drain(uint64_t bytes) {
  uint64_t left;
  {
    std::lock_guard lock(mu_);
    // Capped at what is buffered: with 100 buffered, Drain(30) reports 70 and returns 30, then
    // Drain(200) reports 0 and returns 70; with nothing buffered it returns 0 and reports nothing.
    bytes = std::min(bytes, buffered_);
    if (bytes == 0) return 0;
    buffered_ -= bytes;
    left = buffered_;
  }
  ReportBufferedAmount(left);
  return bytes;
}

size_t FakeDataChannel::BufferedAmountQueries() const {
  std::lock_guard lock(mu_);
  return buffered_queries_;
}

void FakeDataChannel::RefuseSendsAfter(size_t n) {
  std::lock_guard lock(mu_);
  refuse_after_ = accepted_ + n;
}

void FakeDataChannel::SetState(p2p::ReadyState s) {
  OpenHandler open;
  {
    std::lock_guard lock(mu_);
    state_ = s;
    if (s == p2p::ReadyState::Open) open = std::move(on_open_);
    // Any state change drops a stored open handler, so it runs at most once and only if the first
    // change after OnOpen is to Open.
    on_open_ = nullptr;
  }
  ReportStateChange();
  if (open) open();
}

void FakeDataChannel::Deliver(std::string_view data, bool binary) {
  std::lock_guard deliver(deliver_mu_);
  MessageHandler handler;
  {
    std::lock_guard lock(mu_);
    if (!on_message_) {
      early_.emplace_back(std::string(data), binary);
      return;
    }
    handler = on_message_;
  }
  handler(p2p::DataChannelMessage{data, binary});
}

void FakeDataChannel::Receive(std::string data, bool binary) {
  delivery_->Post([this, data = std::move(data), binary] { Deliver(data, binary); });
}

void FakeDataChannel::Connect(const std::shared_ptr<FakeDataChannel>& a,
                              const std::shared_ptr<FakeDataChannel>& b) {
  for (auto* side : {a.get(), b.get()}) {
    // Executors are made before the two mutexes are locked; scoped_lock takes both without a
    // lock-order deadlock if two threads connect the same pair in opposite order.
    if (!side->delivery_) side->delivery_ = std::make_unique<base::SerialExecutor>();
  }
  std::scoped_lock lock(a->mu_, b->mu_);
  a->peer_ = b;
  b->peer_ = a;
}

}  // namespace testsupport
