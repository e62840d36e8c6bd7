#include "loopback_network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <thread>

namespace testsupport {

std::string LoopbackOnlyNetworkProblem() {
  const char* how =
      " — run this test in a loopback-only network namespace: "
      "unshare -rn sh -c 'ip link set lo up; exec <test>' (scripts/test does it)";
  // getifaddrs asks the kernel about this process's own network namespace (sysfs may show
  // another one).
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::string("cannot list network interfaces") + how;
  // A set because getifaddrs may list one interface once per address, so a name can repeat; the
  // set also sorts the names in the message.
  std::set<std::string> others;
  bool lo_up = false;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (std::strcmp(a->ifa_name, "lo") == 0) {
      lo_up = lo_up || (a->ifa_flags & IFF_UP) != 0;
    } else {
      others.insert(a->ifa_name);
    }
  }
  ::freeifaddrs(list);
  if (!others.empty()) {
    std::string names;
    for (const auto& n : others) names += (names.empty() ? "" : ", ") + n;
    return "network interfaces other than lo are present (" + names + ")" + how;
  }
  if (!lo_up) return std::string("the loopback interface is down") + how;
  return "";
}

int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so sin_port is 0 and bind lets the kernel choose a port, which getsockname then reads
  // back; -1 when either call fails.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

bool WaitForTCPListener(int port, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // A new socket for each attempt, closed before the 50 ms pause; a zero or negative timeout
    // makes no attempt and returns false.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace testsupport
