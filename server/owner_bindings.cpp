/*
 * Stores number-to-digest bindings with expiry times in a map under one mutex. Get erases an
 * expired entry it finds. Put overwrites an entry and restarts its expiry, and sweeps expired
 * entries only when a new number meets a full table.
 */
#include "owner_bindings.h"

namespace signal_server {

std::optional<std::string> OwnerBindings::Get(const std::string& number, Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto it = bindings_.find(number);
  if (it == bindings_.end()) return std::nullopt;
  // A binding counts as expired from the moment `expires` is reached, not after it.
  if (it->second.expires <= now) {
    bindings_.erase(it);
    return std::nullopt;
  }
  return it->second.digest;
}

bool OwnerBindings::Put(const std::string& number, const std::string& digest,
                        Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto it = bindings_.find(number);
  if (it == bindings_.end()) {
    if (bindings_.size() >= capacity_) SweepLocked(now);
    // Nothing had expired, so the new number is refused instead of evicting a live binding.
    if (bindings_.size() >= capacity_) return false;
    it = bindings_.emplace(number, Binding{}).first;
  }
  it->second = Binding{digest, now + ttl_};
  return true;
}

size_t OwnerBindings::Size() const {
  std::lock_guard lock(mu_);
  return bindings_.size();
}

void OwnerBindings::SweepLocked(Clock::time_point now) {
  std::erase_if(bindings_, [now](const auto& entry) { return entry.second.expires <= now; });
}

}  // namespace signal_server
