// The program that crash_handler_win_test crashes: sets up its log and the crash handler as the
// program entry does, then fails as its first argument says.
//   app_crash_child <access-violation|throw|abort> <log path>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "app/crash_handler.h"
#include "base/files.h"
#include "base/log.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string how = argv[1], log_path = argv[2];
  auto log = base::OpenTruncated(log_path, 0644);
  if (!log) return 2;
  base::RedirectLogToFile(*log);
  app::installCrashHandler(log_path);
  base::Log("запуск UI…");
  if (how == "access-violation") {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  } else if (how == "throw") {
    throw std::runtime_error("сбой чтения");
  } else if (how == "abort") {
    std::abort();
  }
  return 3;
}
