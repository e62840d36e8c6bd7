/*
 * Spawns the velmira-signal executable with its stdout and stderr on one pipe, and a reader thread
 * splits that pipe into log lines without time stamps. Start then waits for the log line that
 * names the listening port. The shared lines_ and log_closed_ are guarded by mu_ and announced
 * through cv_, which Start and WaitForLog wait on. Reap turns the child's wait status into an exit
 * code cached in exit_status_, so Stop, Kill and Running agree once the child is gone.
 */
#include "signal_server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <regex>

extern char** environ;

namespace testsupport {
namespace {

// "2026/12/15 12:53:16 text" or "... 12:53:16.123456 text" -> "text".
std::string WithoutTimestamp(const std::string& line) {
  // Only a leading date-and-time stamp, with optional fractional seconds, is removed; any other
  // line comes back unchanged.
  static const std::regex stamp(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d(\.\d+)? )");
  return std::regex_replace(line, stamp, "", std::regex_constants::format_first_only);
}

}  // namespace

std::string SignalServerBinary() {
  return VELMIRA_SIGNAL_BINARY;
}

base::Result<std::unique_ptr<SignalServerProcess>> SignalServerProcess::Start(
    const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  std::vector<std::string> argv_text = {SignalServerBinary(), "--listen", "127.0.0.1:0"};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // Inherited entries whose name is set in env are dropped, so each variable appears once; an
    // entry without '=' is compared as a whole.
    if (!env.count(entry.substr(0, entry.find('=')))) env_text.push_back(entry);
  }
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int fds[2];
  // O_CLOEXEC keeps the raw pipe ends out of the child; only the dup2 copies on descriptors 1 and
  // 2 survive exec.
  if (pipe2(fds, O_CLOEXEC) != 0) return base::Failf("pipe: {}", std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  // The test's own sockets must not live on in the server (see ChildProcess).
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::unique_ptr<SignalServerProcess> p(new SignalServerProcess());
  int rc = posix_spawn(&p->pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end so that the reader sees end of file once the child's copies are
  // gone.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    p->pid_ = -1;
    return base::Failf("spawn {}: {}", argv[0], std::strerror(rc));
  }
  // The thread uses a raw pointer; the destructor joins it before the object is freed.
  p->reader_ = std::thread([raw = p.get(), fd = fds[0]] { raw->ReadLog(fd); });

  std::unique_lock<std::mutex> lock(p->mu_);
  static const std::regex listening(R"(listening on 127\.0\.0\.1:(\d+) \((wss|ws),)");
  bool ready = p->cv_.wait_for(lock, std::chrono::seconds(20), [&] {
    for (const auto& line : p->lines_) {
      std::smatch m;
      if (std::regex_search(line, m, listening)) {
        p->port_ = uint16_t(std::stoi(m[1]));
        p->tls_ = m[2] == "wss";
        return true;
      }
    }
    return p->log_closed_;
  });
  // A closed log with no match leaves port_ at 0 and lands here.
  if (!ready || p->port_ == 0) {
    std::string log;
    for (const auto& line : p->lines_) log += line + "\n";
    // Released before Stop so the reader can go on taking lines while the child is being stopped.
    lock.unlock();
    p->Stop(std::chrono::seconds(2));
    return base::Failf("velmira-signal did not start:\n{}", log);
  }
  return p;
}

SignalServerProcess::~SignalServerProcess() {
  Stop();
  if (reader_.joinable()) reader_.join();
}

void SignalServerProcess::ReadLog(int fd) {
  std::string pending;
  char buf[4096];
  for (;;) {
    // EINTR is retried; end of file or any other error ends the loop.
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, size_t(n));
    size_t nl;
    // Bytes after the last newline stay in pending until the rest of their line arrives.
    std::lock_guard<std::mutex> lock(mu_);
    while ((nl = pending.find('\n')) != std::string::npos) {
      lines_.push_back(WithoutTimestamp(pending.substr(0, nl)));
      pending.erase(0, nl + 1);
    }
    cv_.notify_all();
  }
  close(fd);
  std::lock_guard<std::mutex> lock(mu_);
  // A last line without a newline is kept too, and log_closed_ then wakes Start.
  if (!pending.empty()) lines_.push_back(WithoutTimestamp(pending));
  log_closed_ = true;
  cv_.notify_all();
}

std::string SignalServerProcess::WsURL() const {
  return std::string(tls_ ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port_) + "/ws";
}

std::string SignalServerProcess::HttpBase() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> SignalServerProcess::LogLines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

size_t SignalServerProcess::LogCount(std::string_view needle) const {
  std::lock_guard<std::mutex> lock(mu_);
  // Counts the lines that contain needle, not the number of times it occurs.
  return size_t(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) {
    return l.find(needle) != std::string::npos;
  }));
}

bool SignalServerProcess::WaitForLog(std::string_view needle, std::chrono::milliseconds timeout,
                                     size_t count) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [&] {
    size_t n = size_t(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) {
      return l.find(needle) != std::string::npos;
    }));
    return n >= count;
  });
}

int SignalServerProcess::Reap(bool wait) {
  // After a reap pid_ is -1, so the cached status is returned.
  if (pid_ < 0) return exit_status_;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, wait ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  // Only possible with WNOHANG: the child has not exited yet, which is reported as -1.
  if (r == 0) return -1;
  pid_ = -1;
  if (WIFEXITED(status)) {
    exit_status_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // For example, SIGKILL (9) gives 137.
    exit_status_ = 128 + WTERMSIG(status);
  }
  return exit_status_;
}

bool SignalServerProcess::Running() {
  // Uses a non-blocking Reap, so a child that has already exited is reaped here.
  return pid_ >= 0 && Reap(false) < 0;
}

int SignalServerProcess::Stop(std::chrono::milliseconds timeout) {
  if (pid_ < 0) return exit_status_;
  kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Polls every 10 ms; once the deadline passes, SIGKILL and a blocking wait follow.
  while (std::chrono::steady_clock::now() < deadline) {
    if (Reap(false) >= 0) return exit_status_;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  return Reap(true);
}

int SignalServerProcess::Kill() {
  if (pid_ < 0) return exit_status_;
  kill(pid_, SIGKILL);
  return Reap(true);
}

}  // namespace testsupport
