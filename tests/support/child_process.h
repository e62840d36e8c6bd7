// A program started by a test (a relay, a server), stopped with SIGTERM and reaped when the
// object goes away. The argument vector is passed as is; no shell is involved.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
 public:
  // argv[0] is looked up in PATH. Standard output and error go to `output_path` when given.
  explicit ChildProcess(std::vector<std::string> argv, const std::string& output_path = "");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  // False once the program has ended.
  bool Running();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();
// Waits until something accepts TCP connections on 127.0.0.1:port.
bool WaitForTCPListener(int port, std::chrono::milliseconds timeout);

}  // namespace testsupport
