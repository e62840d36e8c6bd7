/*
 * Puts platform steps together into Remove, Rename and the crash-safe ReplaceFileContent, running
 * an optional test hook, shared and mutex-guarded, before each step.
 */
#include <mutex>

#include "base/files.h"
#include "base/files_platform.h"

namespace base {

const Error ErrFileTooLarge("file too large");

namespace {

std::mutex hook_mu;
testing::FileStepHook step_hook;

Status Step(std::string_view step, const std::string& path) {
  testing::FileStepHook hook;
  {
    std::lock_guard lock(hook_mu);
    // The hook is copied under the lock and called after release, so a hook may itself call
    // SetFileStepHook without deadlocking.
    hook = step_hook;
  }
  return hook ? hook(step, path) : Status{};
}

}  // namespace

Status Remove(const std::string& path) {
  if (auto st = Step("remove", path); !st) return st;
  return platform::Remove(path);
}

Status Rename(const std::string& from, const std::string& to) {
  if (auto st = Step("rename", to); !st) return st;
  return platform::Rename(from, to);
}

Status ReplaceFileContent(const std::string& path, const std::string& temp, std::string_view data,
                          uint32_t perm) {
  Status written = Step("write", temp);
  if (written) written = platform::WriteFileFlushed(temp, data, perm);
  if (!written) {
    (void)platform::Remove(temp);
    return written;
  }
  if (auto st = Rename(temp, path); !st) {
    (void)platform::Remove(temp);
    return st;
  }
  // After the rename the temporary name no longer exists, so later failures leave nothing to
  // remove.
  if (auto st = Step("sync", path); !st) return st;
  return platform::SyncFolderOf(path);
}

namespace testing {
void SetFileStepHook(FileStepHook hook) {
  std::lock_guard lock(hook_mu);
  step_hook = std::move(hook);
}
}  // namespace testing

}  // namespace base
