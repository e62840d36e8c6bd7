// One velmira-session-driver process for a test: its own data folder and home, a command FIFO,
// and its output read as it comes. Use it only inside a loopback-only network namespace.
//
// Thread-safe. The destructor sends "stop" and waits for the process; SIGKILL after 10 s.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"

namespace testsupport {

class SessionDriver {
 public:
  // Starts the driver with `args` (see session_driver_main.cpp: --peer-id, --signaling, ...) and
  // `env` ("NAME=value", e.g. the DISPLAY of --real-screen) added to its small environment, and
  // waits until it reads commands.
  explicit SessionDriver(const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {});
  ~SessionDriver();
  // Starts the driver again once its process has ended (stopped, or killed as in a crash), with
  // the same data folder and home, so the same installation comes back: its settings, owner secret
  // and Downloads are kept. `args` and `env` as for the constructor. Output and log begin anew;
  // commands the ended process left unread are dropped. Not while another thread uses the object.
  void Restart(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
  SessionDriver(const SessionDriver&) = delete;
  SessionDriver& operator=(const SessionDriver&) = delete;

  // Sends one command line.
  void Send(const std::string& command);

  // The driver's output lines so far.
  std::vector<std::string> Lines() const;
  // Output lines that begin with "ui status ", without that prefix.
  std::vector<std::string> Statuses() const;
  size_t Count(const std::string& line_prefix) const;
  // Waits until at least `count` output lines begin with `line_prefix`.
  bool WaitFor(const std::string& line_prefix, std::chrono::milliseconds timeout,
               size_t count = 1) const;
  bool WaitForStatus(const std::string& status, std::chrono::milliseconds timeout) const {
    return WaitFor("ui status " + status, timeout);
  }

  // The program log (standard error) so far; lines without their time stamps.
  std::vector<std::string> Log() const;
  size_t LogCount(const std::string& needle) const;
  // The output and the log under "--- output" and "--- log" headings, for a failure message.
  std::string Transcript() const;
  bool WaitForLog(const std::string& needle, std::chrono::milliseconds timeout,
                  size_t count = 1) const;

  // "stop", then waits for the exit; the exit code, or -1 when it had to be killed.
  int Stop(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  const std::string& dir() const { return dir_.path(); }
  // The driver process, for looking at it in /proc and for what the system says of it (CPU time,
  // affinity).
  pid_t pid() const { return child_->pid(); }
  const std::string& home() const { return home_.path(); }

 private:
  void Launch(const std::vector<std::string>& args, const std::vector<std::string>& env);

  TempDir dir_, home_;
  std::string fifo_, out_, err_;
  int fd_ = -1;
  std::unique_ptr<ChildProcess> child_;
  int exit_code_ = -2;
};

// Path of the velmira-session-driver executable of this build.
std::string SessionDriverBinary();

}  // namespace testsupport
