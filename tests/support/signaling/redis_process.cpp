/*
 * Runs a redis-server child on a loopback port that the kernel picks once, with snapshots and the
 * append-only file turned off and an optional password. Start picks the port and log path, and
 * Launch spawns the child and polls the port until it accepts. Stop and Restart end the child and
 * relaunch it on the same port.
 */
#include "redis_process.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "base/paths.h"

namespace testsupport {
namespace {

// A port that nothing listens on now (the kernel's pick for an ephemeral bind).
uint16_t FreePort() {
  // Binding to port 0 makes the kernel assign a port, which getsockname reads back. The socket is
  // closed at once, so the port is only free, not held, and 0 means the bind or the lookup failed.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

// True when a TCP connect to the loopback port succeeds, that is, when something listens there.
bool Accepting(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

base::Result<std::unique_ptr<RedisProcess>> RedisProcess::Start(const std::string& password) {
  std::unique_ptr<RedisProcess> r(new RedisProcess());
  r->password_ = password;
  r->port_ = FreePort();
  if (r->port_ == 0) return base::Fail("no free loopback port for redis-server");
  // The pid and port in the name keep log files of different processes and servers apart.
  r->log_path_ = base::TempDir() + "/velmira_redis_" + std::to_string(::getpid()) + "_" +
                 std::to_string(r->port_) + ".log";
  if (auto st = r->Launch(); !st) return base::Fail(st.error());
  return r;
}

RedisProcess::~RedisProcess() {
  Stop();
  ::unlink(log_path_.c_str());
}

std::string RedisProcess::URL() const {
  std::string auth = password_.empty() ? "" : ":" + password_ + "@";
  return "redis://" + auth + "127.0.0.1:" + std::to_string(port_);
}

base::Status RedisProcess::Launch() {
  std::vector<std::string> argv{
      "redis-server", "--port", std::to_string(port_), "--bind", "127.0.0.1", "--save", "",
      "--appendonly", "no",     "--protected-mode",    "no"};
  if (!password_.empty()) {
    argv.push_back("--requirepass");
    argv.push_back(password_);
  }
  try {
    child_ = std::make_unique<ChildProcess>(argv, log_path_);
  } catch (const std::exception& e) {
    return base::Failf("redis-server: {}", e.what());
  }
  // Up to 200 polls 25 ms apart, about 5 s in all; a child that has exited ends the wait early.
  for (int i = 0; i < 200; ++i) {
    if (Accepting(port_)) return {};
    if (!child_->Running()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  child_.reset();
  return base::Failf("redis-server did not start on port {} (log {})", port_, log_path_);
}

void RedisProcess::Stop() {
  // Does nothing when nothing runs, so the destructor can call it after an explicit Stop.
  if (!child_) return;
  child_->Signal(SIGTERM);
  child_->Wait(std::chrono::seconds(10));
  child_.reset();
}

base::Status RedisProcess::Restart() {
  Stop();
  return Launch();
}

}  // namespace testsupport
