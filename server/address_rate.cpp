#include "address_rate.h"

namespace signal_server {

bool AddressRate::Allow(const std::string& address, Clock::time_point now) {
  if (rate_ <= 0) return true;
  std::lock_guard lock(mu_);
  // An idle bucket is full again after one second: dropping it changes nothing.
  static constexpr std::chrono::seconds kRefill{1};
  if (now - last_sweep_ >= kRefill) {
    std::erase_if(buckets_,
                  [now](const auto& entry) { return now - entry.second.last >= kRefill; });
    last_sweep_ = now;
  }
  auto it = buckets_.find(address);
  if (it == buckets_.end())
    it = buckets_.emplace(address, Bucket{RateLimiter(rate_, now), now}).first;
  it->second.last = now;
  return it->second.limiter.Allow(now);
}

size_t AddressRate::Tracked() const {
  std::lock_guard lock(mu_);
  return buckets_.size();
}

}  // namespace signal_server
