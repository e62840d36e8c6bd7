// A real redis-server for the tests of velmira-signal's shared mode: started on a free loopback
// port with no persistence (what it holds dies with it), stopped, killed and started again on the
// same port. redis-server comes from $PATH (scripts/install-deps installs it).
//
// Use it only inside a loopback-only network namespace. Not thread-safe: one test thread drives it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "child_process.h"

namespace testsupport {

class RedisProcess {
 public:
  // `password`: when not empty, clients must AUTH with it (requirepass).
  static base::Result<std::unique_ptr<RedisProcess>> Start(const std::string& password = "");
  ~RedisProcess();

  uint16_t port() const { return port_; }
  pid_t pid() const { return child_ ? child_->pid() : -1; }
  // "redis://[:password@]127.0.0.1:<port>".
  std::string URL() const;

  // SIGTERM and wait; the port stays reserved for Restart.
  void Stop();
  // Starts it again on the same port (empty: nothing persisted).
  base::Status Restart();
  bool Running() const { return child_ != nullptr; }

 private:
  RedisProcess() = default;
  base::Status Launch();

  uint16_t port_ = 0;
  std::string password_;
  std::string log_path_;
  std::unique_ptr<ChildProcess> child_;
};

}  // namespace testsupport
