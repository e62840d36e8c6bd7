/*
 * Forks and execs Xvfb at 24 bits per pixel with -displayfd naming a pipe, then reads the display
 * number up to its newline and stores it as the name ":N". The destructor sends SIGTERM and reaps
 * the server.
 */
#include "xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace testsupport {

XvfbDisplay::XvfbDisplay(int width, int height) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::string fd_arg = std::to_string(fds[1]);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Child: keep the write end open across exec for -displayfd; silence the server.
    ::fcntl(fds[1], F_SETFD, 0);
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, STDIN_FILENO);
    ::dup2(devnull, STDOUT_FILENO);
    ::dup2(devnull, STDERR_FILENO);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd_arg.c_str(), "-screen", "0", screen.c_str(),
             "-nolisten", "tcp", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (number.empty() || number.back() != '\n') {
    int r = ::poll(&p, 1, 10000);
    if (r < 0 && errno == EINTR) continue;
    char buf[16];
    // A 10 s poll timeout, or a poll error, gives n = 0 and ends the loop; an interrupted poll is
    // retried.
    ssize_t n = r > 0 ? ::read(fds[0], buf, sizeof buf) : 0;
    if (n <= 0) break;
    number.append(buf, size_t(n));
  }
  ::close(fds[0]);
  if (number.empty() || number.back() != '\n') {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("Xvfb did not start");
  }
  number.pop_back();
  name_ = ":" + number;
}

XvfbDisplay::~XvfbDisplay() {
  ::kill(pid_, SIGTERM);
  int status = 0;
  // The wait is retried on EINTR, so an interrupted wait still reaps the server.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace testsupport
