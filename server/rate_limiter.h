// A token bucket: `rate` messages per second on average, bursts of up to `rate` at once. One per
// connection, used only on that connection's strand (not thread-safe).
#pragma once

#include <chrono>

namespace signal_server {

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RateLimiter(int rate, Clock::time_point now = Clock::now())
      : rate_(rate), tokens_(rate), last_(now) {}

  // True when one more message may pass at `now`.
  bool Allow(Clock::time_point now = Clock::now());

 private:
  double rate_;
  double tokens_;
  Clock::time_point last_;
};

}  // namespace signal_server
