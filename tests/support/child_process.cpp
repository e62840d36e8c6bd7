/*
 * Starts test child processes with posix_spawn, with stdin from /dev/null, output sent to files
 * and descriptors 3 and up closed. Wait polls waitpid until a deadline and caches the decoded exit
 * once the child is reaped. The destructor ends a child that is still running with SIGTERM, waits
 * 5 seconds, then sends SIGKILL and reaps. RunProcess combines these steps: it spawns with output
 * in a temporary folder, waits with a timeout, lets the destructor end the child and then reads
 * both output files.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "temp_dir.h"

extern char** environ;

namespace testsupport {
namespace {

// The pointers point into `strings`, which must outlive the result and stay unchanged; the
// trailing null ends the argv or envp list.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The test's sanitizer settings (ASAN_OPTIONS and the like) go to every child too, so that a
// sanitizer build's report from a program the test starts lands where the suite collects them.
void AddSanitizerSettings(std::vector<std::string>& env) {
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry = *e;
    std::string_view name = entry.substr(0, entry.find('='));
    // For example, ASAN_OPTIONS (12 characters) ends in "_OPTIONS" and contains "SAN_", so it is
    // passed on; UBSAN_OPTIONS matches the same way.
    if (name.size() > 8 && name.substr(name.size() - 8) == "_OPTIONS" &&
        name.find("SAN_") != std::string_view::npos) {
      env.emplace_back(entry);
    }
  }
}

ExitInfo Decode(int status) {
  ExitInfo info;
  if (WIFEXITED(status)) {
    info.exited = true;
    info.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    info.signal = WTERMSIG(status);
  }
  return info;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  // A file that cannot be opened gives an empty string.
  return s.str();
}

}  // namespace

// posix_spawn does no PATH search, so argv[0] must be a path, and the child sees only `env` plus
// the sanitizer settings.
ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env, const std::string& stdout_path,
                           const std::string& stderr_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The test's own sockets must not live on in the child (a connection the test closes would
  // stay open there).
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Local copies keep the char pointers valid through the spawn call.
  std::vector<std::string> args = argv, envs = env;
  AddSanitizerSettings(envs);
  std::vector<char*> c_args = CStrings(args), c_env = CStrings(envs);
  int rc = posix_spawn(&pid_, args.at(0).c_str(), &actions, nullptr, c_args.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  // Throwing here leaves no process behind, so the destructor has nothing to end.
  if (rc != 0) throw std::runtime_error("posix_spawn " + argv[0] + ": " + std::strerror(rc));
}

// posix_spawnp searches PATH and passes on the whole environment, and an empty path discards the
// output.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& output_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::string out = output_path.empty() ? std::string("/dev/null") : output_path;
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Descriptor 2 is duplicated from 1 after 1 is opened, so both streams go into the same file.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<std::string> args = argv;
  std::vector<char*> c_args = CStrings(args);
  int rc = posix_spawnp(&pid_, args.at(0).c_str(), &actions, nullptr, c_args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("posix_spawnp " + argv[0] + ": " + std::strerror(rc));
}

ChildProcess::~ChildProcess() {
  // A child that has already been reaped is left alone.
  if (exit_) return;
  ::kill(pid_, SIGTERM);
  if (Wait(std::chrono::seconds(5))) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // The wait is retried on EINTR so that the killed child is reaped.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::optional<ExitInfo> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exit_) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    // Once reaped, the pid cannot be waited for again, so the decoded status is kept in `exit_`
    // and returned on later calls.
    if (r == pid_) {
      exit_ = Decode(status);
      break;
    }
    // A return of 0 means the child is still running.
    if (r < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exit_;
}

void ChildProcess::Signal(int sig) {
  // After reaping, no signal is sent, because the pid may already belong to another process.
  if (!exit_) ::kill(pid_, sig);
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         std::chrono::milliseconds timeout) {
  TempDir output;
  ProcessResult result;
  {
    ChildProcess child(argv, env, output.File("stdout"), output.File("stderr"));
    result.exit = child.Wait(timeout);
  }
  result.out = Slurp(output.File("stdout"));
  result.err = Slurp(output.File("stderr"));
  return result;
}

}  // namespace testsupport
