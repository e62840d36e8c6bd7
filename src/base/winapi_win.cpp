/*
 * Converts between UTF-8 and the UTF-16 of the wide system calls, each in two passes: one to size
 * the result and one to fill it. It also turns a GetLastError code into an Error whose text is the
 * system's own message after the operation and path, wrapping a sentinel for not-found,
 * already-exists and invalid-name codes.
 */
#include <windows.h>

#include "base/winapi.h"

namespace base {

std::optional<std::wstring> WidenUTF8(std::string_view utf8) {
  if (utf8.find('\0') != std::string_view::npos) return std::nullopt;
  // Answered here because the conversion call reports failure for a zero length, which would
  // otherwise turn an empty text into nothing.
  if (utf8.empty()) return std::wstring();
  int n =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
  // With MB_ERR_INVALID_CHARS, any byte sequence that is not UTF-8 makes the sizing pass return 0.
  if (n <= 0) return std::nullopt;
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

std::string NarrowUTF16(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

namespace {

// The system's English text of `code` without its line end, or "error N" when it has none.
std::string SystemText(DWORD code) {
  wchar_t buf[512];
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buf,
                           DWORD(std::size(buf)), nullptr);
  // Falls back to the system's default language lookup when no English text is installed for the
  // code.
  if (n == 0) n = FormatMessageW(flags, nullptr, code, 0, buf, DWORD(std::size(buf)), nullptr);
  while (n > 0 && (buf[n - 1] == L'\n' || buf[n - 1] == L'\r' || buf[n - 1] == L' ')) --n;
  // System texts end with a line break, which the loop above trims; a code with no text at all
  // becomes "error " followed by its number.
  if (n == 0) return "error " + std::to_string(code);
  return NarrowUTF16(std::wstring_view(buf, n));
}

}  // namespace

Error WindowsError(std::string_view op, std::string_view path, unsigned long code) {
  std::string text = std::string(op) + " " + std::string(path) + ": " + SystemText(code);
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return Error(std::move(text), ErrNotExist);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return Error(std::move(text), ErrExist);
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return Error(std::move(text), ErrInvalid);
    default:
      return Error(std::move(text));
  }
}

Error InvalidPathError(std::string_view op, std::string_view path) {
  return Error(std::string(op) + " " + std::string(path) + ": not a valid UTF-8 path", ErrInvalid);
}

}  // namespace base
