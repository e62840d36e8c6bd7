/*
 * Implements files.h and the platform steps with POSIX descriptors opened with O_CLOEXEC: reads
 * and writes loop over short transfers and retry EINTR, each error path closes its descriptor, and
 * errno becomes a SystemError so ENOENT wraps ErrNotExist. The path helpers are pure string work
 * through std::filesystem.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "base/files.h"
#include "base/files_platform.h"

namespace base {

Result<std::string> ReadFile(const std::string& path) {
  return ReadFileAtMost(path, UINT64_MAX);
}

Result<std::string> ReadFileAtMost(const std::string& path, uint64_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(SystemError("open", path, errno));
  struct stat st {};
  // Only regular files are checked here; a pipe or device, or a failed fstat, is bounded by the
  // loop below. Example: max_bytes 10 and an 11-byte file fail here before any read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) > max_bytes) {
    ::close(fd);
    return Fail(ErrFileTooLarge);
  }
  std::string out;
  char buf[65536];
  for (;;) {
    // Checked before each read, so a file that grows past max_bytes is refused after at most one
    // extra 64 KiB buffer; a file of exactly max_bytes ends on the zero-length read and passes.
    if (out.size() > max_bytes) {
      ::close(fd);
      return Fail(ErrFileTooLarge);
    }
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may overwrite errno.
      int err = errno;
      ::close(fd);
      return Fail(SystemError("read", path, err));
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
  }
  ::close(fd);
  return out;
}

namespace {

// Writes all of `data` to `fd`, flushes it to the disk when `flush` is set, and closes it.
Status WriteAllAndClose(int fd, const std::string& path, std::string_view data,
                        bool flush = false) {
  size_t done = 0;
  while (done < data.size()) {
    // write may take only part of the data; the loop resumes at `done` until every byte is out.
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Fail(SystemError("write", path, err));
    }
    done += size_t(n);
  }
  if (flush && ::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return Fail(SystemError("fsync", path, err));
  }
  // close can report a write error of its own, so its result is checked too.
  if (::close(fd) != 0) return Fail(SystemError("close", path, errno));
  return {};
}

}  // namespace

Status WriteFile(const std::string& path, std::string_view data, uint32_t perm) {
  // The mode is used only when open creates the file; an existing file is truncated and keeps its
  // bits.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode_t(perm));
  if (fd < 0) return Fail(SystemError("open", path, errno));
  return WriteAllAndClose(fd, path, data);
}

Status WriteNewFile(const std::string& path, std::string_view data, uint32_t perm) {
  // O_EXCL also refuses a symbolic link at the path, dangling or not, so nothing that exists is
  // ever opened, followed or truncated.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(perm));
  if (fd < 0) return Fail(SystemError("open", path, errno));
  // WriteAllAndClose has already closed the descriptor, so only the partial file is left to
  // remove.
  if (auto r = WriteAllAndClose(fd, path, data); !r) {
    ::unlink(path.c_str());
    return r;
  }
  return {};
}

namespace {

Result<std::FILE*> OpenStream(const std::string& path, int flags, uint32_t perm, const char* mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, mode_t(perm));
  if (fd < 0) return Fail(SystemError("open", path, errno));
  // The mode matches the open flags; when fdopen fails the descriptor is still unowned and is
  // closed here.
  std::FILE* f = ::fdopen(fd, mode);
  if (f == nullptr) {
    int err = errno;
    ::close(fd);
    return Fail(SystemError("open", path, err));
  }
  return f;
}

}  // namespace

Result<std::FILE*> OpenTruncated(const std::string& path, uint32_t perm) {
  return OpenStream(path, O_TRUNC, perm, "w");
}

Result<std::FILE*> OpenAppend(const std::string& path, uint32_t perm) {
  return OpenStream(path, O_APPEND, perm, "a");
}

Status MkdirAll(const std::string& path, uint32_t perm) {
  if (path.empty()) return {};
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    // For "x/y/file/sub" the stat fails, the recursion reaches "x/y/file", and that call fails
    // here with ENOTDIR.
    return Fail(SystemError("mkdir", path, ENOTDIR));
  }
  std::string parent = DirName(path);
  // Recursion stops at ".", "/" or where DirName returns the path unchanged, ending the descent
  // for relative and absolute paths.
  if (parent != path && parent != "." && parent != "/") {
    if (auto r = MkdirAll(parent, perm); !r) return r;
  }
  // EEXIST is accepted, so a folder created between the stat and the mkdir is no error.
  if (::mkdir(path.c_str(), mode_t(perm)) != 0 && errno != EEXIST) {
    return Fail(SystemError("mkdir", path, errno));
  }
  return {};
}

namespace platform {

Status WriteFileFlushed(const std::string& path, std::string_view data, uint32_t perm) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode_t(perm));
  if (fd < 0) return Fail(SystemError("open", path, errno));
  return WriteAllAndClose(fd, path, data, /*flush=*/true);
}

Status Remove(const std::string& path) {
  // A folder is tried with rmdir, but failure reports unlink's errno, so a missing path still
  // wraps ErrNotExist.
  if (::unlink(path.c_str()) == 0) return {};
  int err = errno;
  if (::rmdir(path.c_str()) == 0) return {};
  return Fail(SystemError("remove", path, err));
}

Status Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return Fail(SystemError("rename", from + " " + to, errno));
  }
  return {};
}

Status SyncFolderOf(const std::string& path) {
  std::string dir = DirName(path);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(SystemError("open", dir, errno));
  int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // EINVAL: a file system that cannot flush a folder (its renames need no flush to last).
  if (err != 0 && err != EINVAL) return Fail(SystemError("fsync", dir, err));
  return {};
}

}  // namespace platform

Status Chmod(const std::string& path, uint32_t perm) {
  if (::chmod(path.c_str(), mode_t(perm)) != 0) return Fail(SystemError("chmod", path, errno));
  return {};
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Result<uint32_t> PermissionBits(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(SystemError("stat", path, errno));
  // 07777 keeps the permission bits plus setuid, setgid and sticky, dropping the file-type bits.
  return uint32_t(st.st_mode & 07777);
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  // lexically_normal drops "." parts, so JoinPath(".", "c.json") gives "c.json".
  return (std::filesystem::path(dir) / std::filesystem::path(name)).lexically_normal().string();
}

std::string DirName(std::string_view path) {
  std::filesystem::path p(path);
  std::string parent = p.parent_path().string();
  if (parent.empty()) return ".";
  return parent;
}

std::string BaseName(std::string_view path) {
  return std::filesystem::path(path).filename().string();
}

}  // namespace base
