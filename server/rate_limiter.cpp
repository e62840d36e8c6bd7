/*
 * Refills tokens for the time elapsed since the last call, then spends one token per allowed
 * message.
 */
#include "rate_limiter.h"

#include <algorithm>

namespace signal_server {

bool RateLimiter::Allow(Clock::time_point now) {
  if (now > last_) {
    std::chrono::duration<double> elapsed = now - last_;
    // With rate 10 and an empty bucket, 50 ms later gives 0.5 tokens and the message is refused;
    // 100 ms later gives 1 token and it passes.
    tokens_ = std::min(rate_, tokens_ + elapsed.count() * rate_);
    last_ = now;
  }
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

}  // namespace signal_server
