/*
 * Answers the path queries on Windows from system calls and converts each UTF-16 result to UTF-8
 * with NarrowUTF16. KnownFolder is the shared lookup for the profile, fonts and local application
 * data folders.
 */
#include <shlobj.h>
#include <windows.h>

#include <string>

#include "base/files.h"
#include "base/paths_platform.h"
#include "base/winapi.h"

namespace base::platform {
namespace {

// A known folder's path, or nothing when the system has none.
std::optional<std::string> KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &path);
  std::optional<std::string> out;
  if (SUCCEEDED(hr) && path != nullptr) out = NarrowUTF16(path);
  // This runs on every path, success or not. The shell allocates the string itself, and freeing
  // nullptr does nothing.
  CoTaskMemFree(path);
  return out;
}

}  // namespace

Result<std::string> ExecutablePath() {
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
  // A return equal to the buffer size means the name was cut. 32768 wide characters is the longest
  // path Windows allows.
  if (n == 0 || n >= buf.size()) return Fail("GetModuleFileNameW failed");
  return NarrowUTF16(std::wstring_view(buf.data(), n));
}

Result<std::string> HostName() {
  wchar_t buf[256];
  DWORD n = DWORD(std::size(buf));
  if (!GetComputerNameExW(ComputerNameDnsHostname, buf, &n)) return Fail("GetComputerNameExW failed");
  return NarrowUTF16(std::wstring_view(buf, n));
}

std::string TempDir() {
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetTempPathW(DWORD(std::size(buf)), buf);
  std::string dir =
      n == 0 ? std::string("C:\\Windows\\Temp") : NarrowUTF16(std::wstring_view(buf, n));
  while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  return dir;
}

Result<std::string> HomeDir() {
  auto profile = KnownFolder(FOLDERID_Profile);
  if (!profile) return Fail("%userprofile% is not defined");
  return *profile;
}

std::vector<std::string> FontDirs() {
  std::vector<std::string> out;
  if (auto fonts = KnownFolder(FOLDERID_Fonts)) out.push_back(*fonts);
  // Fonts installed for one user only (Windows 10 1809 and later).
  if (auto local = KnownFolder(FOLDERID_LocalAppData)) {
    out.push_back(JoinPath(*local, "Microsoft\\Windows\\Fonts"));
  }
  return out;
}

}  // namespace base::platform
