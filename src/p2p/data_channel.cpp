#include "p2p/data_channel.h"

namespace p2p {

std::string_view ReadyStateName(ReadyState s) {
  switch (s) {
    case ReadyState::Connecting:
      return "connecting";
    case ReadyState::Open:
      return "open";
    case ReadyState::Closing:
      return "closing";
    case ReadyState::Closed:
      return "closed";
  }
  return "unknown";
}

}  // namespace p2p

namespace p2p {

bool DataChannel::WaitBufferedAmountAtMost(uint64_t threshold,
                                           std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(reports_mu_);
  auto mine = waiting_for_.insert(threshold);
  bool ok = true;
  for (;;) {
    uint64_t seen = reports_;
    lock.unlock();
    // Read after taking the count: a report that comes in between ends the wait below at once.
    // Each read waits for the channel's thread, so the state is asked only when there is no room.
    bool done = BufferedAmount() <= threshold;
    if (!done) {
      ReadyState state = State();
      done = state == ReadyState::Closing || state == ReadyState::Closed;
    }
    lock.lock();
    if (done) break;
    if (!reports_cv_.wait_until(lock, deadline, [&] { return reports_ != seen; })) {
      ok = false;
      break;
    }
  }
  waiting_for_.erase(mine);
  return ok;
}

void DataChannel::ReportBufferedAmount(uint64_t amount) {
  {
    std::lock_guard lock(reports_mu_);
    if (waiting_for_.empty() || amount > *waiting_for_.rbegin()) return;
  }
  Wake();
}

void DataChannel::ReportStateChange() {
  Wake();
}

void DataChannel::Wake() {
  {
    std::lock_guard lock(reports_mu_);
    ++reports_;
  }
  reports_cv_.notify_all();
}

}  // namespace p2p
