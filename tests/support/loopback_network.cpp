#include "loopback_network.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <cstring>
#include <set>

namespace testsupport {

std::string LoopbackOnlyNetworkProblem() {
  const char* how =
      " — run this test in a loopback-only network namespace: "
      "unshare -rn sh -c 'ip link set lo up; exec <test>' (scripts/test does it)";
  // getifaddrs asks the kernel about this process's own network namespace (sysfs may show
  // another one).
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::string("cannot list network interfaces") + how;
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

}  // namespace testsupport
