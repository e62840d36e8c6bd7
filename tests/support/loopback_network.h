// Tests that open sockets or peer connections run in a network namespace of their own with only
// the loopback interface (scripts/test does that; by hand:
// unshare -rn sh -c 'ip link set lo up; exec ./build/tests/<name>').
#pragma once

#include <chrono>
#include <string>

namespace testsupport {

// Empty when this process sees the loopback interface alone and it is up; otherwise what is
// wrong, for a test to fail with before it sends anything.
std::string LoopbackOnlyNetworkProblem();

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();
// Waits until something accepts TCP connections on 127.0.0.1:port.
bool WaitForTCPListener(int port, std::chrono::milliseconds timeout);

}  // namespace testsupport
