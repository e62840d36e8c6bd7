/*
 * Moves the process into a new network namespace, brings its loopback up by running the ip tool,
 * and fails if the loopback-only check reports a problem.
 */
#include "private_network.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "child_process.h"
#include "loopback_network.h"

namespace testsupport {

base::Status EnterPrivateLoopbackNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) {
    return base::Failf(
        "unshare(CLONE_NEWNET): {} — run the test inside `unshare -rn` (scripts/test does it)",
        std::strerror(errno));
  }
  if (auto up = SetLoopbackUp(true); !up) return up;
  if (std::string problem = LoopbackOnlyNetworkProblem(); !problem.empty()) {
    return base::Fail(problem);
  }
  return {};
}

base::Status SetLoopbackUp(bool up) {
  // /sbin/ip is chosen without checking that it exists.
  const char* ip = ::access("/usr/sbin/ip", X_OK) == 0 ? "/usr/sbin/ip" : "/sbin/ip";
  auto r = RunProcess({ip, "link", "set", "lo", up ? "up" : "down"},
                      {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, std::chrono::seconds(10));
  // Fails without an exit status, on an abnormal exit or a nonzero code; stderr is the reason when
  // it has text.
  if (!r.exit || !r.exit->exited || r.exit->code != 0) {
    return base::Failf("ip link set lo {}: {}", up ? "up" : "down",
                       r.err.empty() ? "did not run" : r.err);
  }
  return {};
}

}  // namespace testsupport
