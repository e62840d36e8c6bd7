// Helpers of the Windows platform files (base's and the components' above it): UTF-8 texts to and
// from the UTF-16 of the wide ("W") system calls, and system errors worded and identified like the
// POSIX ones. Windows only; pure, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// The UTF-16 form of a UTF-8 text, for a call that takes a NUL-terminated wide string (c_str()).
// Nothing when the text holds a NUL character (the call would silently cut it there) or bytes that
// are not UTF-8 (a path would name another file).
std::optional<std::wstring> WidenUTF8(std::string_view utf8);
// The UTF-8 form of a UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string NarrowUTF16(std::wstring_view wide);

// An error of a system call on a path, worded like "open C:\a\b: The system cannot find the file
// specified." from the system's text of `code` (a GetLastError value). Not-found codes wrap
// ErrNotExist, already-exists codes ErrExist, an invalid name or parameter ErrInvalid.
Error WindowsError(std::string_view op, std::string_view path, unsigned long code);

// The error of a path that cannot be handed to a wide call (WidenUTF8 gave nothing); wraps
// ErrInvalid.
Error InvalidPathError(std::string_view op, std::string_view path);

}  // namespace base
