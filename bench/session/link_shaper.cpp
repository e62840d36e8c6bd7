#include "link_shaper.h"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "child_process.h"
#include "loopback_network.h"

namespace benchsupport {
namespace {

const char* TcPath() {
  return ::access("/usr/sbin/tc", X_OK) == 0 ? "/usr/sbin/tc" : "/sbin/tc";
}

testsupport::ProcessResult Tc(std::vector<std::string> args) {
  args.insert(args.begin(), TcPath());
  return testsupport::RunProcess(args, {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"},
                                 std::chrono::seconds(10));
}

bool Succeeded(const testsupport::ProcessResult& r) {
  return r.exit && r.exit->exited && r.exit->code == 0;
}

}  // namespace

std::string PrivateNamespaceProblem() {
  if (std::string problem = testsupport::LoopbackOnlyNetworkProblem(); !problem.empty()) {
    return problem;
  }
  // Within `unshare -rn` process 1's namespace cannot be read at all; when it can and is ours,
  // this is the machine's own network even if it happens to have no other interface.
  char self[64] = {}, init[64] = {};
  ssize_t a = ::readlink("/proc/self/ns/net", self, sizeof self - 1);
  ssize_t b = ::readlink("/proc/1/ns/net", init, sizeof init - 1);
  if (a > 0 && b > 0 && std::string(self, size_t(a)) == std::string(init, size_t(b))) {
    return "this is the machine's own network namespace — run: unshare -rn sh -c "
           "'ip link set lo up; exec <bench>'";
  }
  return "";
}

base::Status LimitLoopback(double mbit) {
  testsupport::ProcessResult r;
  if (mbit > 0) {
    r = Tc({"qdisc", "replace", "dev", "lo", "root", "tbf", "rate", fmt::format("{}mbit", mbit),
            "burst", "64kbit", "latency", "200ms"});
  } else {
    if (LoopbackQdisc().find("tbf") == std::string::npos) return {};  // no limit to remove
    r = Tc({"qdisc", "del", "dev", "lo", "root"});
  }
  if (!Succeeded(r)) return base::Failf("tc: {}", r.err.empty() ? "did not run" : r.err);
  return {};
}

std::string LoopbackQdisc() {
  return Tc({"qdisc", "show", "dev", "lo"}).out;
}

uint64_t LoopbackDrops() {
  // " Sent 123 bytes 4 pkt (dropped 5, overlimits 6 requeues 0)"
  std::string out = Tc({"-s", "qdisc", "show", "dev", "lo"}).out;
  size_t at = out.find("dropped ");
  if (at == std::string::npos) return 0;
  return std::strtoull(out.c_str() + at + 8, nullptr, 10);
}

}  // namespace benchsupport
