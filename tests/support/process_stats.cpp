/*
 * Scans a process's /proc status lines for its thread count and resident size; a missing file
 * leaves both zero.
 */
#include "process_stats.h"

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

ProcessStats ReadProcessStats(pid_t pid) {
  ProcessStats s;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    std::istringstream in(line);
    std::string key;
    long value = 0;
    in >> key >> value;
    if (key == "Threads:") s.threads = value;
    // E.g. "VmRSS: 2048 kB" gives 2097152 bytes.
    if (key == "VmRSS:") s.rssBytes = value * 1024;  // the kernel reports kB
  }
  return s;
}

}  // namespace testsupport
