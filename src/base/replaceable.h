// A process-wide service object made on first use and replaceable (tests install fakes).
// Get and Set are safe from any thread; callers keep the shared_ptr they got for as long as they
// use the object, so a replacement never pulls it away mid-use.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace base {

template <class T>
class Replaceable {
 public:
  using Factory = std::shared_ptr<T> (*)();
  explicit Replaceable(Factory make) : make_(make) {}

  std::shared_ptr<T> Get() {
    std::lock_guard lock(mu_);
    if (!current_) current_ = make_();
    return current_;
  }
  // Installs `next` (nullptr: the default is made again on the next Get); returns the previous.
  std::shared_ptr<T> Set(std::shared_ptr<T> next) {
    std::lock_guard lock(mu_);
    std::swap(current_, next);
    return next;
  }

 private:
  Factory make_;
  std::mutex mu_;
  std::shared_ptr<T> current_;
};

}  // namespace base
