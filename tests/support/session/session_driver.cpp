/*
 * Runs one driver process per test and follows it through files: commands go down a FIFO that this
 * object keeps open, and the child's standard output and error land in files that every query
 * re-reads in full. The constructor makes the FIFO and calls Launch, which starts the child and
 * waits for its "ready" line. Restart clears the FIFO and the old output before launching again.
 * Stop caches the exit code, with -2 meaning the process has not been stopped yet. Every wait
 * polls every 20 ms.
 */
#include "session_driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {
namespace {

// A file that cannot be opened gives an empty list, so waits simply keep polling until the child
// creates it.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  // A line still being written has no line feed yet: left for the next read.
  while (std::getline(in, line)) {
    // getline sets eof only when the last piece has no line feed, so only an unfinished trailing
    // line is dropped.
    if (in.eof()) break;
    lines.push_back(line);
  }
  return lines;
}

// done is checked once before the deadline test, so a zero timeout still gives one look.
bool Poll(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// "2026/12/15 15:55:22.026934 text" → "text".
std::string WithoutStamp(const std::string& line) {
  // Only lines longer than the 27-character stamp with '/' at 4 and a space at 26 lose it; shorter
  // or other lines come back whole.
  if (line.size() > 27 && line[4] == '/' && line[26] == ' ') return line.substr(27);
  return line;
}

}  // namespace

std::string SessionDriverBinary() {
  return VELMIRA_SESSION_DRIVER;
}

SessionDriver::SessionDriver(const std::vector<std::string>& args,
                             const std::vector<std::string>& env) {
  fifo_ = dir_.File("commands");
  out_ = dir_.File("driver.out");
  err_ = dir_.File("driver.err");
  if (::mkfifo(fifo_.c_str(), 0600) != 0) {
    throw std::runtime_error(std::string("mkfifo: ") + std::strerror(errno));
  }
  // Read and write, so opening never waits for the driver.
  fd_ = ::open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error(std::string("open fifo: ") + std::strerror(errno));
  Launch(args, env);
}

void SessionDriver::Restart(const std::vector<std::string>& args,
                            const std::vector<std::string>& env) {
  // A running child could still read from the FIFO, so this precondition guards the drain below.
  if (child_->Running()) throw std::runtime_error("session driver: restart while running");
  // Whatever the ended process had not read would reach the new one.
  int flags = ::fcntl(fd_, F_GETFL);
  ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  char drained[4096];
  // With O_NONBLOCK an empty FIFO makes read return -1 (EAGAIN), which ends the loop; because the
  // FIFO is also open for writing, read never returns 0.
  while (::read(fd_, drained, sizeof drained) > 0) {
  }
  ::fcntl(fd_, F_SETFL, flags);
  // The new process's "ready" must not be read from the old one's output.
  ::unlink(out_.c_str());
  ::unlink(err_.c_str());
  child_.reset();
  // Resets the sentinel so that Stop waits for the new process instead of returning the old code.
  exit_code_ = -2;
  Launch(args, env);
}

void SessionDriver::Launch(const std::vector<std::string>& args,
                           const std::vector<std::string>& env) {
  std::vector<std::string> argv{SessionDriverBinary(), "--dir", dir_.path(), "--commands", fifo_};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> environment{"HOME=" + home_.path(),
                                       "XDG_CONFIG_HOME=" + home_.path() + "/.config",
                                       "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
  environment.insert(environment.end(), env.begin(), env.end());
  child_ = std::make_unique<ChildProcess>(argv, environment, out_, err_);
  // Because out_ was unlinked, the count of "ready" lines starts at zero for each launch.
  if (!WaitFor("ready", std::chrono::seconds(20))) {
    throw std::runtime_error("session driver did not start");
  }
}

SessionDriver::~SessionDriver() {
  Stop();
  if (fd_ >= 0) ::close(fd_);
}

void SessionDriver::Send(const std::string& command) {
  std::string line = command + "\n";
  ssize_t n = ::write(fd_, line.data(), line.size());
  // The descriptor is blocking, so a full FIFO stalls here; only a short write throws.
  if (n != ssize_t(line.size())) throw std::runtime_error("session driver: command not written");
}

std::vector<std::string> SessionDriver::Lines() const {
  return ReadLines(out_);
}

std::vector<std::string> SessionDriver::Statuses() const {
  std::vector<std::string> out;
  for (const std::string& l : Lines()) {
    // rfind at position 0 is a starts-with test; 10 is the length of "ui status ".
    if (l.rfind("ui status ", 0) == 0) out.push_back(l.substr(10));
  }
  return out;
}

size_t SessionDriver::Count(const std::string& line_prefix) const {
  size_t n = 0;
  for (const std::string& l : Lines()) n += l.rfind(line_prefix, 0) == 0 ? 1 : 0;
  return n;
}

bool SessionDriver::WaitFor(const std::string& line_prefix, std::chrono::milliseconds timeout,
                            size_t count) const {
  return Poll([&] { return Count(line_prefix) >= count; }, timeout);
}

std::vector<std::string> SessionDriver::Log() const {
  std::vector<std::string> lines;
  for (const std::string& l : ReadLines(err_)) lines.push_back(WithoutStamp(l));
  return lines;
}

std::string SessionDriver::Transcript() const {
  std::string out = "--- output\n";
  for (const auto& l : Lines()) out += l + "\n";
  out += "--- log\n";
  for (const auto& l : Log()) out += l + "\n";
  return out;
}

size_t SessionDriver::LogCount(const std::string& needle) const {
  size_t n = 0;
  for (const std::string& l : Log()) n += l.find(needle) != std::string::npos ? 1 : 0;
  return n;
}

bool SessionDriver::WaitForLog(const std::string& needle, std::chrono::milliseconds timeout,
                               size_t count) const {
  return Poll([&] { return LogCount(needle) >= count; }, timeout);
}

int SessionDriver::Stop(std::chrono::milliseconds timeout) {
  // A second call, including the one from the destructor, returns the cached code without touching
  // the child.
  if (exit_code_ != -2) return exit_code_;
  if (child_->Running()) Send("stop");
  auto exit = child_->Wait(timeout);
  if (!exit) {
    child_->Signal(SIGKILL);
    // Wait's result is ignored after the kill; the code is -1 either way.
    child_->Wait(std::chrono::seconds(5));
    exit_code_ = -1;
  } else {
    // A child ended by a signal rather than by exiting also counts as -1.
    exit_code_ = exit->exited ? exit->code : -1;
  }
  return exit_code_;
}

}  // namespace testsupport
