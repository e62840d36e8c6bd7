// Runs a Client's ReadLoop on a thread of its own and collects the messages it hands out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "signaling/client.h"

namespace signaling::testhelp {

// Runs Client::ReadLoop on a thread started by the constructor and collects the messages it
// delivers. Each message is appended under mu_ and announced on cv_, and when ReadLoop returns,
// done_ is set and announced the same way. The wait methods block on cv_ until their condition
// holds or the timeout passes, and return false on timeout. Got hands back a copy of what was
// collected.
class Reader {
 public:
  explicit Reader(Client& c) {
    thread_ = std::thread([this, &c] {
      c.ReadLoop(stop_.get_token(), [this](const SignalMessage& m) {
        std::lock_guard<std::mutex> lock(mu_);
        got_.push_back(m);
        cv_.notify_all();
      });
      std::lock_guard<std::mutex> lock(mu_);
      done_ = true;
      cv_.notify_all();
    });
  }
  // Joining blocks until ReadLoop returns, and stop_ is never requested here, so the client must
  // be closed before the Reader is destroyed.
  ~Reader() {
    if (thread_.joinable()) thread_.join();
  }

  bool WaitFor(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return got_.size() >= n; });
  }
  // Waits for a message that satisfies `pred`.
  bool WaitUntil(const std::function<bool(const SignalMessage&)>& pred,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mu_);
    // Each wake-up rescans the whole vector, so a match that arrived before the call also counts.
    return cv_.wait_for(lock, timeout, [&] {
      for (const auto& m : got_) {
        if (pred(m)) return true;
      }
      return false;
    });
  }
  bool WaitDone(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return done_; });
  }
  bool Done() {
    std::lock_guard<std::mutex> lock(mu_);
    return done_;
  }
  std::vector<SignalMessage> Got() {
    std::lock_guard<std::mutex> lock(mu_);
    return got_;
  }

 private:
  std::stop_source stop_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<SignalMessage> got_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace signaling::testhelp
