// A network namespace of the test process's own, for tests that take the loopback interface down
// (a network outage) and must not cut off tests running beside them in the suite's namespace.
//
// EnterPrivateLoopbackNetwork is called once, from the main thread, before the test starts any
// thread or process: what it starts afterwards shares the new namespace, which holds only a
// loopback interface, brought up here. It needs the rights that `unshare -rn` (scripts/test)
// gives; elsewhere it fails with the reason.
#pragma once

#include <string>

#include "base/error.h"

namespace testsupport {

base::Status EnterPrivateLoopbackNetwork();

// `ip link set lo up` / `ip link set lo down` in the current network namespace.
base::Status SetLoopbackUp(bool up);

}  // namespace testsupport
