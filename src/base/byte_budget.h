// A bound in bytes on what a queue holds: whoever queues an item takes its cost first, and whoever
// has handled it gives the cost back. The queue then never holds more than the limit, however fast
// the outside fills it and however slowly it drains.
//
// Thread-safe and lock-free: producers on one thread (the WebRTC stack's) and the consumer on a
// queue of its own.
#pragma once

#include <atomic>
#include <cstddef>

namespace base {

// What one queued message costs besides its own bytes: the posted function with its captures,
// the string's header and the queue's slot: a little over the 225–235 bytes measured for messages
// of 40 to 2000 bytes queued through a Strand. Counted so that a flood of tiny messages is bounded
// as well as one of large ones.
inline constexpr size_t kQueuedMessageOverhead = 256;

class ByteBudget {
 public:
  explicit ByteBudget(size_t limit) : limit_(limit) {}
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  // Takes `n` bytes; false, with nothing taken, when that would pass the limit.
  bool TryTake(size_t n) {
    size_t used = used_.load(std::memory_order_relaxed);
    do {
      if (n > limit_ || used > limit_ - n) return false;
    } while (!used_.compare_exchange_weak(used, used + n, std::memory_order_relaxed));
    return true;
  }
  // Gives back `n` bytes taken earlier.
  void Give(size_t n) { used_.fetch_sub(n, std::memory_order_relaxed); }

  size_t Used() const { return used_.load(std::memory_order_relaxed); }
  size_t Limit() const { return limit_; }

 private:
  const size_t limit_;
  std::atomic<size_t> used_{0};
};

}  // namespace base
