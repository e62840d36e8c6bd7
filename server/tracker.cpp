#include "tracker.h"

#include <vector>

namespace signal_server {

Tracker::Id Tracker::Add(std::weak_ptr<Closable> c) {
  std::lock_guard<std::mutex> lock(mu_);
  Id id = next_++;
  open_.emplace(id, std::move(c));
  return id;
}

void Tracker::Remove(Id id) {
  std::function<void()> notify;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (open_.erase(id) == 0) return;
    if (stopping_ && open_.empty()) notify = std::move(on_empty_);
  }
  if (notify) notify();
}

size_t Tracker::Count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return open_.size();
}

void Tracker::ShutdownAll(std::function<void()> on_empty) {
  std::vector<std::shared_ptr<Closable>> all;
  bool empty = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    empty = open_.empty();
    if (!empty) on_empty_ = std::move(on_empty);
    for (auto& [id, weak] : open_) {
      if (auto c = weak.lock()) all.push_back(std::move(c));
    }
  }
  for (auto& c : all) c->Shutdown();
  if (empty && on_empty) on_empty();
}

}  // namespace signal_server
