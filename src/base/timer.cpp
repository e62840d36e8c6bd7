/*
 * Stores each timer twice under one mutex: `pending_` maps its id to due time and callback, and
 * `due_` orders ids by due time. After and Cancel update both maps, Run sleeps towards the
 * earliest entry and calls it with the lock released, and Stop empties both maps and joins the
 * thread.
 */
#include "base/timer.h"

#include "base/thread_name.h"

namespace base {
namespace {

thread_local const TimerService* current_service = nullptr;

}  // namespace

// `thread_` is declared last, so the mutex, maps and flags exist before the thread starts Run.
TimerService::TimerService(std::string name)
    : thread_([this, name = std::move(name)] {
        if (!name.empty()) SetCurrentThreadName(name);
        current_service = this;
        Run();
      }) {}

bool TimerService::IsCurrent() const {
  return current_service == this;
}

TimerService::~TimerService() {
  Stop();
}

void TimerService::Stop() {
  decltype(pending_) dropped;  // destroyed outside the lock: a callback may own anything
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    due_.clear();
    dropped.swap(pending_);
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

TimerService::Id TimerService::After(Clock::duration delay, std::function<void()> fn) {
  auto when = Clock::now() + delay;
  Id id;
  {
    std::lock_guard lock(mu_);
    id = next_id_++;
    // Ids are handed out even after Stop; none is stored, so cancelling one returns false.
    if (stop_) return id;
    pending_[id] = {when, std::move(fn)};
    due_.emplace(when, id);
  }
  cv_.notify_all();
  return id;
}

bool TimerService::Cancel(Id id) {
  std::lock_guard lock(mu_);
  auto it = pending_.find(id);
  if (it == pending_.end()) return false;
  // Due times can repeat, so the entry is matched by id.
  auto range = due_.equal_range(it->second.first);
  for (auto d = range.first; d != range.second; ++d) {
    if (d->second == id) {
      due_.erase(d);
      break;
    }
  }
  pending_.erase(it);
  return true;
}

void TimerService::Run() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    if (due_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto first = due_.begin();
    // A copy: Cancel may erase the entry (and its key) while this thread waits.
    Clock::time_point when = first->first;
    if (Clock::now() < when) {
      cv_.wait_until(lock, when);
      continue;
    }
    Id id = first->second;
    due_.erase(first);
    auto it = pending_.find(id);
    if (it == pending_.end()) continue;
    auto fn = std::move(it->second.second);
    pending_.erase(it);
    // The lock is released while the callback runs, so the callback may call After or Cancel. It
    // is already erased, so cancelling itself returns false.
    lock.unlock();
    fn();
    lock.lock();
  }
}

TimerService& TimerService::Shared() {
  static TimerService* service = new TimerService;  // lives until the process ends
  return *service;
}

}  // namespace base
