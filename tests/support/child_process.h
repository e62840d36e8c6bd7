// Running another program from a test: the real executables (velmira, servers) as a user would
// start them, with an argument vector and no shell. POSIX only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// How a finished process ended.
struct ExitInfo {
  bool exited = false;  // ended by exit(); otherwise by a signal
  int code = -1;        // exit status when `exited`
  int signal = 0;       // the terminating signal otherwise
};

// A started child process. Standard output and error go to files; standard input is /dev/null.
// The destructor stops a child that is still running (SIGTERM, then SIGKILL after 5 s) and reaps
// it.
class ChildProcess {
 public:
  // Starts argv[0] (a path, not looked up in $PATH) with exactly the environment `env`
  // ("NAME=value" entries). Throws std::runtime_error when it cannot be started.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& stdout_path, const std::string& stderr_path);
  // Starts argv[0], looked up in $PATH, with this process's environment; standard output and
  // error both go to `output_path` (to /dev/null when it is empty).
  explicit ChildProcess(const std::vector<std::string>& argv, const std::string& output_path = "");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits up to `timeout` for the child to end; nothing when it is still running.
  std::optional<ExitInfo> Wait(std::chrono::milliseconds timeout);
  void Signal(int sig);
  // False once the child has ended.
  bool Running() { return !Wait(std::chrono::milliseconds(0)); }

 private:
  pid_t pid_ = -1;
  std::optional<ExitInfo> exit_;
};

struct ProcessResult {
  std::optional<ExitInfo> exit;  // nothing when it was killed for running past the time-out
  std::string out;
  std::string err;
};

// Runs a program to its end (or kills it after `timeout`) and collects its output.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         std::chrono::milliseconds timeout);

}  // namespace testsupport
