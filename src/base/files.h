// File-system operations with the error texts and permission rules the program's files need.
// Errors on a missing path wrap ErrNotExist. Thread-safe (no shared state but the test hook).
//
// Paths are UTF-8 on every platform. One implementation file per platform: POSIX calls, or on
// Windows the wide ("W") calls with the path in UTF-16, files always in binary mode (bytes go to
// the disk unchanged; 0x0A, 0x0D and 0x1A are data), renames that replace the target. Windows
// keeps no permission bits: a `perm` without the owner's write bit makes the file read-only, any
// other is not applied.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

Result<std::string> ReadFile(const std::string& path);
// ReadFile of a file that may be at most `max_bytes` long: its size is looked at before anything
// is read (a huge pick must not fill memory), and a file that grows while it is read is refused
// as well, with ErrFileTooLarge.
Result<std::string> ReadFileAtMost(const std::string& path, uint64_t max_bytes);
extern const Error ErrFileTooLarge;  // "file too large"
// Creates or truncates `path` and writes `data`. A new file gets `perm` (before the umask); an
// existing file keeps its permission bits.
Status WriteFile(const std::string& path, std::string_view data, uint32_t perm);
// Opens `path` write-only for a stream that stays open (a log): created if missing with `perm`
// (before the umask), truncated to zero length. The caller owns the stream.
Result<std::FILE*> OpenTruncated(const std::string& path, uint32_t perm);
// Opens `path` for appending (a log kept across runs): created if missing with `perm` (before the
// umask); what it holds stays and every write goes to its end. The caller owns the stream.
Result<std::FILE*> OpenAppend(const std::string& path, uint32_t perm);
// Creates `path` exclusively with `perm` (before the umask) and writes `data`. Anything already at
// the path, a dangling symbolic link included, fails with an error wrapping ErrExist and is left
// untouched. When writing fails the partly written file is removed.
Status WriteNewFile(const std::string& path, std::string_view data, uint32_t perm);
// Creates `path` and any missing parents with `perm`; an existing directory is fine.
Status MkdirAll(const std::string& path, uint32_t perm);
Status Remove(const std::string& path);
// Renames `from` to `to`, replacing a file at `to` in one step.
Status Rename(const std::string& from, const std::string& to);
// Replaces the content of `path` with `data` so that it survives a crash or a power loss: `temp`
// (beside `path`, created or truncated with `perm`) is written and flushed to the disk, then
// renamed over `path`, and the rename itself is made durable (POSIX: the folder is flushed;
// Windows: the move is written through). A file at `path` is never removed first: at every moment
// `path` holds the old content or the new one, whole. On failure `temp` is removed and `path` keeps
// the old content (unless the failure came after the rename: then it has the new one).
Status ReplaceFileContent(const std::string& path, const std::string& temp, std::string_view data,
                          uint32_t perm);
Status Chmod(const std::string& path, uint32_t perm);
// Whether asking for the file's information succeeds.
bool Exists(const std::string& path);
// Permission bits of an existing file, for tests and checks.
Result<uint32_t> PermissionBits(const std::string& path);

// Path helpers with the platform's separator (Windows: either separator is read, "\\" written).
std::string JoinPath(std::string_view dir, std::string_view name);
// The directory part ("." for a bare name).
std::string DirName(std::string_view path);
std::string BaseName(std::string_view path);

namespace testing {
// A step that changes the disk, about to be taken: "write" (ReplaceFileContent's temporary file,
// with its flush), "rename" (Rename, `path` is the target), "sync" (ReplaceFileContent's flush of
// the rename, `path` is the replaced file) or "remove" (Remove).
using FileStepHook = std::function<Status(std::string_view step, const std::string& path)>;
// While set, `hook` runs before each step; when it returns an error the step is not taken and
// fails with that error. Tests use it to look at the disk between steps or to make one fail. Null
// removes it. The program itself never sets it.
void SetFileStepHook(FileStepHook hook);
}  // namespace testing

}  // namespace base
