// The error box on Linux desktops: zenity (GNOME, also under Wayland), else xmessage (any X
// server), else nothing. The helper is started with an argument vector, never through a shell, so
// the text reaches it unchanged whatever characters it holds; xmessage gets the text on its
// standard input.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/message_box.h"

extern char** environ;

namespace app {
namespace {

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

// The first executable file called `name` in $PATH, or empty.
std::string FindProgram(std::string_view name) {
  const char* env_path = std::getenv("PATH");
  std::string_view path = env_path != nullptr ? env_path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    size_t colon = path.find(':');
    std::string dir(path.substr(0, colon));
    if (!dir.empty()) {
      std::string candidate = dir + "/" + std::string(name);
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return {};
    path.remove_prefix(colon + 1);
  }
}

// The process's environment with `overrides` ("NAME=value") replacing same-named entries.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& overrides) {
  auto overridden = [&](std::string_view entry) {
    for (const std::string& o : overrides) {
      std::string_view name_eq = std::string_view(o).substr(0, o.find('=') + 1);
      if (entry.starts_with(name_eq)) return true;
    }
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!overridden(*e)) env.emplace_back(*e);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

void SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the helper closed its input early; it shows what it got
    data.remove_prefix(size_t(n));
  }
}

// Starts `program` with `args` (args[0] is the name it sees), feeds `input` to its standard input
// and waits until it exits.
void RunAndWait(const std::string& program, std::vector<std::string> args, std::string_view input,
                std::vector<std::string> env) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sv[1], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The crash handler calls this with its signal blocked; the helper starts with a clean slate.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv = CStrings(args);
  std::vector<char*> envp = CStrings(env);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(sv[1]);
  if (rc == 0) SendAll(sv[0], input);
  ::close(sv[0]);
  if (rc != 0) return;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void ShowErrorBox(const std::string& caption, const std::string& text) {
  // Same rule as the Windows box: a NUL would cut the text short.
  if (caption.find('\0') != std::string::npos || text.find('\0') != std::string::npos) return;
  bool x11 = EnvSet("DISPLAY");
  if (!x11 && !EnvSet("WAYLAND_DISPLAY")) return;

  if (std::string zenity = FindProgram("zenity"); !zenity.empty()) {
    RunAndWait(zenity, {"zenity", "--error", "--no-markup", "--title=" + caption, "--text=" + text},
               {}, ChildEnvironment({}));
    return;
  }
  if (std::string xmessage = FindProgram("xmessage"); x11 && !xmessage.empty()) {
    // Xaw draws UTF-8 only with its international text support on and a UTF-8 locale.
    RunAndWait(xmessage,
               {"xmessage", "-center", "-title", caption, "-buttons", "OK:0", "-default", "OK",
                "-xrm", "*international: true", "-file", "-"},
               text, ChildEnvironment({"LC_ALL=C.UTF-8"}));
  }
}

}  // namespace app
