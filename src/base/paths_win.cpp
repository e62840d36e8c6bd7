#include <windows.h>
#include <shlobj.h>

#include <string>

#include "base/paths_platform.h"

namespace base::platform {
namespace {

std::string Utf8(const wchar_t* w, int n = -1) {
  int len = WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
  if (len <= 0) return {};
  std::string out(size_t(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, n, out.data(), len, nullptr, nullptr);
  if (n == -1 && !out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

}  // namespace

Result<std::string> ExecutablePath() {
  wchar_t buf[32768];
  DWORD n = GetModuleFileNameW(nullptr, buf, DWORD(std::size(buf)));
  if (n == 0 || n >= std::size(buf)) return Fail("GetModuleFileNameW failed");
  return Utf8(buf, int(n));
}

Result<std::string> HostName() {
  wchar_t buf[256];
  DWORD n = DWORD(std::size(buf));
  if (!GetComputerNameExW(ComputerNameDnsHostname, buf, &n)) return Fail("GetComputerNameExW failed");
  return Utf8(buf, int(n));
}

std::string TempDir() {
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetTempPathW(DWORD(std::size(buf)), buf);
  std::string dir = n == 0 ? std::string("C:\\Windows\\Temp") : Utf8(buf, int(n));
  while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  return dir;
}

Result<std::string> HomeDir() {
  PWSTR path = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path))) {
    return Fail("%userprofile% is not defined");
  }
  std::string out = Utf8(path);
  CoTaskMemFree(path);
  return out;
}

}  // namespace base::platform
