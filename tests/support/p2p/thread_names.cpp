#include "thread_names.h"

#include <filesystem>
#include <fstream>
#include <thread>

namespace testsupport {

std::vector<std::string> LiveThreadNames() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    // A thread that ended since the listing has no readable name any more: it is not counted.
    if (std::getline(comm, name)) names.push_back(name);
  }
  return names;
}

int CountThreads(std::string_view prefix) {
  int n = 0;
  for (const auto& name : LiveThreadNames()) n += name.rfind(prefix, 0) == 0;
  return n;
}

bool WaitThreadCount(std::string_view prefix, int n, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (CountThreads(prefix) != n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace testsupport
