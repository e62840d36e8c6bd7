#include "p2p/data_channel.h"

#include <algorithm>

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

bool DataChannel::WatchBufferedAmountAtMost(uint64_t threshold, std::function<void()> fn) {
  uint64_t id;
  {
    std::lock_guard lock(reports_mu_);
    id = ++next_watch_;
    watches_.push_back(Watch{id, threshold, std::move(fn)});
  }
  // Read after registering: a report that comes in between takes the watch, and then it is the
  // one that answers.
  bool low = BufferedAmount() <= threshold;
  if (!low) {
    ReadyState state = State();
    low = state == ReadyState::Closing || state == ReadyState::Closed;
  }
  if (!low) return true;
  std::lock_guard lock(reports_mu_);
  auto mine =
      std::find_if(watches_.begin(), watches_.end(), [&](const Watch& w) { return w.id == id; });
  if (mine == watches_.end()) return true;  // a report took it: `fn` runs or has run
  watches_.erase(mine);
  return false;
}

void DataChannel::ReportBufferedAmount(uint64_t amount) {
  std::vector<std::function<void()>> due;
  bool wake;
  {
    std::lock_guard lock(reports_mu_);
    wake = !waiting_for_.empty() && amount <= *waiting_for_.rbegin();
    for (auto it = watches_.begin(); it != watches_.end();) {
      if (amount <= it->threshold) {
        due.push_back(std::move(it->fn));
        it = watches_.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (wake) Wake();
  for (auto& fn : due) fn();
}

void DataChannel::ReportStateChange() {
  std::vector<Watch> due;
  {
    std::lock_guard lock(reports_mu_);
    due.swap(watches_);
  }
  Wake();
  for (auto& w : due) w.fn();
}

void DataChannel::Wake() {
  {
    std::lock_guard lock(reports_mu_);
    ++reports_;
  }
  reports_cv_.notify_all();
}

}  // namespace p2p
