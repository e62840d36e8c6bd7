/*
 * Runs each task on its own named thread, tracked by a shared done flag. Start sweeps finished
 * entries out under the lock and joins them after releasing it. CloseAndJoin marks the group
 * closed and joins what remains.
 */
#include "session/task_group.h"

#include "base/thread_name.h"

namespace ui {

bool taskGroup::Start(std::string name, std::function<void()> fn) {
  std::vector<task> finished;
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    // Swap-with-last removal; `i` stays put after a removal so the entry moved into slot `i` is
    // checked too.
    for (size_t i = 0; i < tasks_.size();) {
      if (tasks_[i].done->load()) {
        finished.push_back(std::move(tasks_[i]));
        tasks_[i] = std::move(tasks_.back());
        tasks_.pop_back();
      } else {
        ++i;
      }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([name = std::move(name), fn = std::move(fn), done]() mutable {
      base::SetCurrentThreadName(name);
      fn();
      fn = nullptr;  // what the task captured goes before the group may return from a join
      done->store(true);
    });
    tasks_.push_back({std::move(t), std::move(done)});
    ++started_;
  }
  // Joined outside the lock: these threads have already set done, so the wait is short and does
  // not hold up other Start callers.
  for (task& t : finished) t.thread.join();
  return true;
}

void taskGroup::CloseAndJoin() {
  std::vector<task> all;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    all.swap(tasks_);
  }
  for (task& t : all) {
    if (t.thread.joinable()) t.thread.join();
  }
}

size_t taskGroup::Started() const {
  std::lock_guard lock(mu_);
  return started_;
}

}  // namespace ui
