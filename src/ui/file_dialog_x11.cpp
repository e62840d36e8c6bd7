// The file-open dialog on Linux/X11: zenity --file-selection, started with an argument vector (no
// shell) on a worker thread, its standard output read as the chosen path.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "ui/file_dialog.h"

extern char** environ;

// From GLFW's native interface; declared here because its header pulls in Xlib, whose macros
// (Status, None, Bool) clash with the program's names. An X window id is an unsigned long.
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace ui {
namespace {

constexpr char kTitle[] = "Выберите файл для отправки";

class ZenityPicker : public FilePicker {
 public:
  explicit ZenityPicker(unsigned long owner_xid) : owner_xid_(owner_xid) {}
  ~ZenityPicker() override {
    {
      std::lock_guard lock(mu_);
      if (child_ > 0) kill(child_, SIGTERM);
    }
    if (worker_.joinable()) worker_.join();
  }

  void PickFile(std::function<void(PickResult)> done) override {
    {
      std::lock_guard lock(mu_);
      if (busy_) {
        done(base::Fail("окно выбора файла уже открыто"));
        return;
      }
      busy_ = true;
    }
    if (worker_.joinable()) worker_.join();  // the previous dialog's worker has finished
    worker_ = std::thread([this, done = std::move(done)] {
      PickResult result = Run();
      {
        std::lock_guard lock(mu_);
        busy_ = false;
      }
      done(std::move(result));
    });
  }

 private:
  PickResult Run();
  base::Result<pid_t> Spawn(int out_fd);

  const unsigned long owner_xid_;
  std::mutex mu_;
  pid_t child_ = -1;  // guarded by mu_; set while zenity runs and has not been reaped
  bool busy_ = false;
  std::thread worker_;
};

base::Result<pid_t> ZenityPicker::Spawn(int out_fd) {
  std::vector<std::string> args = {"zenity", "--file-selection", "--modal",
                                   std::string("--title=") + kTitle};
  if (owner_xid_ != 0) args.push_back("--attach=" + std::to_string(owner_xid_));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int err = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err == ENOENT) return base::Fail("окно выбора файла недоступно: не найдена программа zenity");
  if (err != 0) return base::Failf("окно выбора файла не открылось: {}", std::strerror(err));
  return pid;
}

PickResult ZenityPicker::Run() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return base::Failf("окно выбора файла не открылось: {}", std::strerror(errno));
  }
  auto pid = Spawn(fds[1]);
  close(fds[1]);
  if (!pid) {
    close(fds[0]);
    return base::Fail(pid.error());
  }
  {
    std::lock_guard lock(mu_);
    child_ = *pid;
  }
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      out.append(buf, size_t(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  // Wait without reaping first, so the pid cannot be reused while the destructor may still
  // signal it.
  siginfo_t info{};
  while (waitid(P_PID, id_t(*pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    std::lock_guard lock(mu_);
    child_ = -1;
  }
  int status = 0;
  while (waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return std::optional<std::string>();  // closed with the window
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 1 || code == 5) return std::optional<std::string>();  // cancelled, or timed out
  if (code != 0) return base::Failf("окно выбора файла завершилось с кодом {}", code);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (out.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(out));
}

}  // namespace

std::unique_ptr<FilePicker> NewFilePicker(GLFWwindow* owner) {
  unsigned long xid = owner != nullptr ? static_cast<unsigned long>(glfwGetX11Window(owner)) : 0;
  return std::make_unique<ZenityPicker>(xid);
}

}  // namespace ui
