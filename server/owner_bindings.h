// The owner proofs bound to numbers on this node (registration_rules.h), as digests, in memory.
// Alone, this is the server's whole record of ownership; in shared mode the Redis directory is,
// and this table only carries the node through a time without Redis.
//
// A binding lasts `ttl` after its last use (so a number whose installation is gone, or lost its
// secret, becomes free again) and the table holds at most `capacity` bindings: when it is full,
// expired ones are swept, and if none is, a new proof is not bound (the registration still goes
// on, unbound) rather than displacing an owner's. Thread-safe.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace signal_server {

class OwnerBindings {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kDefaultCapacity = 1'000'000;

  explicit OwnerBindings(std::chrono::seconds ttl, size_t capacity = kDefaultCapacity)
      : ttl_(ttl), capacity_(capacity) {}

  std::optional<std::string> Get(const std::string& number, Clock::time_point now = Clock::now());
  // Binds (or re-binds) `digest` to `number` and restarts its time. False when the table is full.
  bool Put(const std::string& number, const std::string& digest,
           Clock::time_point now = Clock::now());
  size_t Size() const;

 private:
  struct Binding {
    std::string digest;
    Clock::time_point expires;
  };
  void SweepLocked(Clock::time_point now);

  const std::chrono::seconds ttl_;
  const size_t capacity_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Binding> bindings_;
};

}  // namespace signal_server
