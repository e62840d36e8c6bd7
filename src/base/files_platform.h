// The system calls behind the steps of files.h that the shared code puts together; one
// implementation file per platform, beside the rest of files.h's operations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base::platform {

// Creates or truncates `path` with `perm`, writes `data` and flushes it to the disk (POSIX:
// fsync; Windows: FlushFileBuffers) before closing.
Status WriteFileFlushed(const std::string& path, std::string_view data, uint32_t perm);
// A rename that replaces `to` (Windows: written through before it returns).
Status Rename(const std::string& from, const std::string& to);
// Makes a rename into the folder of `path` durable (POSIX: fsync of the folder; Windows: nothing
// left to do after a written-through move).
Status SyncFolderOf(const std::string& path);
Status Remove(const std::string& path);

}  // namespace base::platform
