// The names of this process's live threads (Linux: /proc/self/task/*/comm), for tests that check
// that a component's tasks have ended. Threads name themselves with base::SetCurrentThreadName.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

std::vector<std::string> LiveThreadNames();
// Live threads whose name starts with `prefix`.
int CountThreads(std::string_view prefix);
// Waits until CountThreads(prefix) is `n`; false after `timeout`.
bool WaitThreadCount(std::string_view prefix, int n, std::chrono::milliseconds timeout);

}  // namespace testsupport
