// A rate limit per client address (a token bucket each: `rate` a second, bursts of `rate`), for
// requests that cost the server more than they cost the client, like /presence in shared mode.
// Buckets that have refilled are forgotten, so the table holds only addresses active within the
// last second or so. Thread-safe.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

#include "rate_limiter.h"

namespace signal_server {

class AddressRate {
 public:
  using Clock = RateLimiter::Clock;

  // 0: no limit.
  explicit AddressRate(int rate) : rate_(rate) {}

  bool Allow(const std::string& address, Clock::time_point now = Clock::now());
  size_t Tracked() const;

 private:
  struct Bucket {
    RateLimiter limiter;
    Clock::time_point last;
  };

  const int rate_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Bucket> buckets_;
  Clock::time_point last_sweep_{};
};

}  // namespace signal_server
