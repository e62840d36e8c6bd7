// File-system operations with the error texts and permission rules the program's files need.
// Errors on a missing path wrap ErrNotExist. Thread-safe (no shared state).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

Result<std::string> ReadFile(const std::string& path);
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
Status Rename(const std::string& from, const std::string& to);
Status Chmod(const std::string& path, uint32_t perm);
// Whether asking for the file's information succeeds.
bool Exists(const std::string& path);
// Permission bits of an existing file, for tests and checks.
Result<uint32_t> PermissionBits(const std::string& path);

// Path helpers with the platform's separator.
std::string JoinPath(std::string_view dir, std::string_view name);
// The directory part ("." for a bare name).
std::string DirName(std::string_view path);
std::string BaseName(std::string_view path);

}  // namespace base
