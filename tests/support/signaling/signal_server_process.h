// A real velmira-signal process for tests: started on a free loopback port, its log collected,
// stopped with SIGTERM (SIGKILL if it hangs) when the object goes.
//
// Use it only inside a loopback-only network namespace (scripts/test provides one). Thread-safe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"

namespace testsupport {

class SignalServerProcess {
 public:
  // Starts the server with "--listen 127.0.0.1:0" followed by `args`, with `env` added to the
  // environment, and waits (up to 20 s) until it reports the port it listens on.
  static base::Result<std::unique_ptr<SignalServerProcess>> Start(
      const std::vector<std::string>& args = {},
      const std::map<std::string, std::string>& env = {});

  ~SignalServerProcess();
  SignalServerProcess(const SignalServerProcess&) = delete;
  SignalServerProcess& operator=(const SignalServerProcess&) = delete;

  uint16_t port() const { return port_; }
  bool tls() const { return tls_; }
  // "ws://127.0.0.1:<port>/ws" (wss:// when the server serves TLS).
  std::string WsURL() const;
  // "http://127.0.0.1:<port>" (https://).
  std::string HttpBase() const;
  pid_t pid() const { return pid_; }

  // The server's log lines so far, without time stamps.
  std::vector<std::string> LogLines() const;
  // Number of log lines containing `needle`.
  size_t LogCount(std::string_view needle) const;
  // Waits until at least `count` log lines contain `needle`.
  bool WaitForLog(std::string_view needle, std::chrono::milliseconds timeout,
                  size_t count = 1) const;

  // Sends SIGTERM and waits for the exit; SIGKILL after `timeout`. Returns the exit status, or
  // 128 + the signal number when it was killed. Later calls return the same value.
  int Stop(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Sends SIGKILL (the server dies as in a crash or an out-of-memory kill: no close frames, the
  // kernel ends its connections) and reaps it; the same return value as Stop.
  int Kill();
  // Whether the process is still running.
  bool Running();

 private:
  SignalServerProcess() = default;
  void ReadLog(int fd);
  int Reap(bool wait);

  pid_t pid_ = -1;
  uint16_t port_ = 0;
  bool tls_ = false;
  std::thread reader_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::string> lines_;
  bool log_closed_ = false;
  int exit_status_ = -1;
};

// Path of the velmira-signal executable of this build.
std::string SignalServerBinary();

}  // namespace testsupport
