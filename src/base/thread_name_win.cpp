/*
 * Names the calling thread through SetThreadDescription, looked up at run time, after converting
 * the name from UTF-8 to UTF-16.
 */
#include <windows.h>

#include <string>

#include "base/thread_name.h"

namespace base {

void SetCurrentThreadName(std::string_view name) {
  // SetThreadDescription exists from Windows 10 1607 on; older systems simply keep no name.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description == nullptr || name.empty()) return;
  // The first call, with no buffer, returns the UTF-16 length; the second fills a string of
  // exactly that size.
  int n = MultiByteToWideChar(CP_UTF8, 0, name.data(), int(name.size()), nullptr, 0);
  if (n <= 0) return;
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.data(), int(name.size()), wide.data(), n);
  set_description(GetCurrentThread(), wide.c_str());
}

}  // namespace base
