// Threads and resident memory of a running process, read from /proc/<pid>/status (Linux only).
// Tests and benches use it to show that floods and long runs leave a process bounded.
#pragma once

#include <sys/types.h>

namespace testsupport {

struct ProcessStats {
  long threads = 0;
  long rssBytes = 0;
};

// Zeros when the process is gone or its status cannot be read.
ProcessStats ReadProcessStats(pid_t pid);

}  // namespace testsupport
