// The threads of one owner (the session's signaling loop, offer, attempt and ping tasks): started
// on demand, each named, and all joined by CloseAndJoin, after which nothing more starts.
//
// Any thread may Start, a task of the group included. CloseAndJoin must not be called from a task
// of the group. Finished threads are joined when later tasks start, so a long run does not
// collect them.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ui {

class taskGroup {
 public:
  taskGroup() = default;
  ~taskGroup() { CloseAndJoin(); }
  taskGroup(const taskGroup&) = delete;
  taskGroup& operator=(const taskGroup&) = delete;

  // Runs `fn` on a new thread named `name`. False (and `fn` is dropped) once the group is closed.
  bool Start(std::string name, std::function<void()> fn);
  // Refuses further tasks and waits for every started one to end.
  void CloseAndJoin();
  // How many tasks were started so far.
  size_t Started() const;

 private:
  struct task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  mutable std::mutex mu_;
  bool closed_ = false;
  size_t started_ = 0;
  std::vector<task> tasks_;
};

}  // namespace ui
