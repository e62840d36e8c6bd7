/*
 * Keeps every open connection in a map by id, with a count per client address, both changed
 * together under one mutex. ShutdownAll marks the tracker as stopping, copies the connections that
 * still exist and calls Shutdown on each outside the lock. Its callback runs at once when nothing
 * is open, or else from the Remove that empties the map.
 */
#include "tracker.h"

#include <vector>

namespace signal_server {

Tracker::Id Tracker::Add(std::weak_ptr<Closable> c, const std::string& address) {
  std::lock_guard<std::mutex> lock(mu_);
  // Ids count up from 1 and are not handed out again while the counter grows.
  Id id = next_++;
  open_.emplace(id, Open{std::move(c), address});
  ++per_address_[address];
  return id;
}

void Tracker::Remove(Id id) {
  std::function<void()> notify;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = open_.find(id);
    // An unknown or already removed id changes nothing, so a second Remove is harmless.
    if (it == open_.end()) return;
    auto counted = per_address_.find(it->second.address);
    // Only addresses with at least one open connection stay in the map, so CountFrom gives 0 for
    // the rest.
    if (counted != per_address_.end() && --counted->second == 0) per_address_.erase(counted);
    open_.erase(it);
    if (stopping_ && open_.empty()) notify = std::move(on_empty_);
  }
  // The callback runs after the lock is released, so it may call back into the tracker.
  if (notify) notify();
}

size_t Tracker::Count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return open_.size();
}

size_t Tracker::CountFrom(const std::string& address) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = per_address_.find(address);
  return it == per_address_.end() ? 0 : it->second;
}

void Tracker::ShutdownAll(std::function<void()> on_empty) {
  std::vector<std::shared_ptr<Closable>> all;
  bool empty = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    empty = open_.empty();
    if (!empty) on_empty_ = std::move(on_empty);
    for (auto& [id, open] : open_) {
      if (auto c = open.connection.lock()) all.push_back(std::move(c));
    }
  }
  // Shutdown is called outside the lock, so a connection that ends and calls Remove cannot
  // deadlock here.
  for (auto& c : all) c->Shutdown();
  if (empty && on_empty) on_empty();
}

}  // namespace signal_server
