// Tests that open sockets or peer connections run in a network namespace of their own with only
// the loopback interface (scripts/test does that; by hand:
// unshare -rn sh -c 'ip link set lo up; exec ./build/tests/<name>').
#pragma once

#include <string>

namespace testsupport {

// Empty when this process sees the loopback interface alone and it is up; otherwise what is
// wrong, for a test to fail with before it sends anything.
std::string LoopbackOnlyNetworkProblem();

}  // namespace testsupport
