// Files on Windows: the wide calls with UTF-16 paths, handles in binary mode, renames that replace.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "base/files.h"
#include "base/files_platform.h"
#include "base/winapi.h"

namespace base {
namespace {

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  // Hands the handle over (to a C runtime descriptor); the object no longer closes it.
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  // Closes now, so that a failing close is seen.
  bool Close() { return CloseHandle(release()) != 0; }

 private:
  HANDLE h_;
};

// Other handles on the file may read, write, rename and delete meanwhile, as on POSIX: the log
// is read while the program writes it, and a file being replaced may be open elsewhere.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD AttributesFor(uint32_t perm) {
  return (perm & 0200) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

// Opens `path`; fails with the op's error. `wide` is the path in UTF-16.
Result<HANDLE> Open(std::string_view op, const std::string& path, DWORD access, DWORD disposition,
                    DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  auto wide = WidenUTF8(path);
  if (!wide) return Fail(InvalidPathError(op, path));
  HANDLE h =
      CreateFileW(wide->c_str(), access, kShareAll, nullptr, disposition, attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(WindowsError(op, path, GetLastError()));
  return h;
}

Status WriteAll(HANDLE h, const std::string& path, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    DWORD chunk = DWORD(std::min<size_t>(data.size() - done, 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(h, data.data() + done, chunk, &n, nullptr)) {
      return Fail(WindowsError("write", path, GetLastError()));
    }
    done += n;
  }
  return {};
}

// Writes `data` into the open file, flushes it when asked, and closes it.
Status WriteAllAndClose(Handle& file, const std::string& path, std::string_view data,
                        bool flush = false) {
  if (auto st = WriteAll(file.get(), path, data); !st) return st;
  if (flush && !FlushFileBuffers(file.get())) {
    return Fail(WindowsError("flush", path, GetLastError()));
  }
  if (!file.Close()) return Fail(WindowsError("close", path, GetLastError()));
  return {};
}

DWORD Attributes(const std::string& path) {
  auto wide = WidenUTF8(path);
  if (!wide) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(wide->c_str());
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The length of the root of `p`: "\\server\share\", "C:\", "C:" or "\"; 0 for a relative path.
// The path helpers work on the UTF-8 bytes: separators, drive letters and dots are ASCII, which
// UTF-8 never uses inside a multi-byte character, and bytes that are not UTF-8 pass unchanged.
size_t RootLength(std::string_view p) {
  if (p.size() >= 2 && IsSeparator(p[0]) && IsSeparator(p[1])) {
    size_t server_end = p.find_first_of("\\/", 2);
    if (server_end == std::string_view::npos) return p.size();
    size_t share_end = p.find_first_of("\\/", server_end + 1);
    return share_end == std::string_view::npos ? p.size() : share_end + 1;
  }
  bool letter = p.size() >= 2 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
  if (letter && p[1] == ':') return p.size() >= 3 && IsSeparator(p[2]) ? 3 : 2;
  return !p.empty() && IsSeparator(p[0]) ? 1 : 0;
}

// `p` with "\" separators, no repeated separators, no "." elements and no "name\.." pairs (what
// std::filesystem's lexically_normal does); "." when nothing is left.
std::string Normal(std::string_view p) {
  size_t root_len = RootLength(p);
  std::string root(p.substr(0, root_len));
  for (char& c : root) {
    if (c == '/') c = '\\';
  }
  bool absolute = !root.empty() && IsSeparator(root.back());
  std::vector<std::string_view> parts;
  std::string_view rest = p.substr(root_len);
  while (!rest.empty()) {
    size_t end = 0;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::string_view part = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (absolute) continue;  // nothing above the root
    }
    parts.push_back(part);
  }
  std::string out = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '\\';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

// Turns an open handle into a C stream in binary mode; the stream owns the handle.
Result<std::FILE*> Stream(Handle& file, const std::string& path, int flags, const char* mode) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), flags | _O_BINARY);
  if (fd < 0) return Fail(WindowsError("open", path, ERROR_TOO_MANY_OPEN_FILES));
  file.release();
  std::FILE* f = _fdopen(fd, mode);
  if (f == nullptr) {
    _close(fd);
    return Fail(WindowsError("open", path, ERROR_NOT_ENOUGH_MEMORY));
  }
  return f;
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  return ReadFileAtMost(path, UINT64_MAX);
}

Result<std::string> ReadFileAtMost(const std::string& path, uint64_t max_bytes) {
  auto h = Open("open", path, GENERIC_READ, OPEN_EXISTING);
  if (!h) return Fail(h.error());
  Handle file(*h);
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file.get(), &size) && uint64_t(size.QuadPart) > max_bytes) {
    return Fail(ErrFileTooLarge);
  }
  std::string out;
  char buf[65536];
  for (;;) {
    if (out.size() > max_bytes) return Fail(ErrFileTooLarge);
    DWORD n = 0;
    if (!::ReadFile(file.get(), buf, DWORD(sizeof buf), &n, nullptr)) {
      return Fail(WindowsError("read", path, GetLastError()));
    }
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

Status WriteFile(const std::string& path, std::string_view data, uint32_t perm) {
  // OPEN_ALWAYS and an explicit truncation: CREATE_ALWAYS would also reset the attributes of an
  // existing file, which keeps its permission as on POSIX.
  auto h = Open("open", path, GENERIC_WRITE, OPEN_ALWAYS, AttributesFor(perm));
  if (!h) return Fail(h.error());
  Handle file(*h);
  if (!SetEndOfFile(file.get())) return Fail(WindowsError("truncate", path, GetLastError()));
  return WriteAllAndClose(file, path, data);
}

Status WriteNewFile(const std::string& path, std::string_view data, uint32_t perm) {
  // CREATE_NEW fails on anything at the path, a link included, without following or touching it.
  auto h = Open("open", path, GENERIC_WRITE, CREATE_NEW, AttributesFor(perm));
  if (!h) return Fail(h.error());
  Handle file(*h);
  if (auto st = WriteAllAndClose(file, path, data); !st) {
    if (file.valid()) file.Close();
    (void)platform::Remove(path);
    return st;
  }
  return {};
}

Result<std::FILE*> OpenTruncated(const std::string& path, uint32_t perm) {
  auto h = Open("open", path, GENERIC_WRITE, OPEN_ALWAYS, AttributesFor(perm));
  if (!h) return Fail(h.error());
  Handle file(*h);
  if (!SetEndOfFile(file.get())) return Fail(WindowsError("truncate", path, GetLastError()));
  return Stream(file, path, 0, "wb");
}

Result<std::FILE*> OpenAppend(const std::string& path, uint32_t perm) {
  // Append-only access: every write lands at the end, also between two processes appending.
  auto h = Open("open", path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS, AttributesFor(perm));
  if (!h) return Fail(h.error());
  Handle file(*h);
  return Stream(file, path, _O_APPEND, "ab");
}

Status MkdirAll(const std::string& path, uint32_t /*perm*/) {
  if (path.empty()) return {};
  DWORD attrs = Attributes(path);
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return {};
    return Fail(WindowsError("mkdir", path, ERROR_DIRECTORY));
  }
  std::string parent = DirName(path);
  if (parent != path && parent != ".") {
    if (auto st = MkdirAll(parent, 0); !st) return st;
  }
  auto wide = WidenUTF8(path);
  if (!wide) return Fail(InvalidPathError("mkdir", path));
  if (!CreateDirectoryW(wide->c_str(), nullptr)) {
    DWORD err = GetLastError();
    DWORD now = Attributes(path);  // made meanwhile by another thread or process: fine
    if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY)) return {};
    return Fail(WindowsError("mkdir", path, err));
  }
  return {};
}

Status Chmod(const std::string& path, uint32_t perm) {
  DWORD attrs = Attributes(path);
  if (attrs == INVALID_FILE_ATTRIBUTES) return Fail(WindowsError("chmod", path, GetLastError()));
  attrs = (perm & 0200) != 0 ? attrs & ~DWORD(FILE_ATTRIBUTE_READONLY)
                             : attrs | FILE_ATTRIBUTE_READONLY;
  auto wide = WidenUTF8(path);
  if (!wide || !SetFileAttributesW(wide->c_str(), attrs)) {
    return Fail(WindowsError("chmod", path, GetLastError()));
  }
  return {};
}

bool Exists(const std::string& path) {
  return Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

Result<uint32_t> PermissionBits(const std::string& path) {
  DWORD attrs = Attributes(path);
  if (attrs == INVALID_FILE_ATTRIBUTES) return Fail(WindowsError("stat", path, GetLastError()));
  // What Windows has to say, in the form POSIX tools print: read-only or not, folders searchable.
  uint32_t bits = (attrs & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) bits |= 0111;
  return bits;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  return Normal(std::string(dir) + "\\" + std::string(name));
}

std::string DirName(std::string_view path) {
  size_t root_len = RootLength(path);
  size_t last = path.find_last_of("\\/");
  if (last == std::string_view::npos || last < root_len) {
    return root_len == 0 ? "." : std::string(path.substr(0, root_len));
  }
  size_t end = last;
  while (end > root_len && IsSeparator(path[end - 1])) --end;
  return std::string(path.substr(0, std::max(end, root_len)));
}

std::string BaseName(std::string_view path) {
  size_t root_len = RootLength(path);
  size_t last = path.find_last_of("\\/");
  if (last == std::string_view::npos || last < root_len) return std::string(path.substr(root_len));
  return std::string(path.substr(last + 1));
}

namespace platform {

Status WriteFileFlushed(const std::string& path, std::string_view data, uint32_t perm) {
  auto h = Open("open", path, GENERIC_WRITE, CREATE_ALWAYS, AttributesFor(perm));
  if (!h) return Fail(h.error());
  Handle file(*h);
  return WriteAllAndClose(file, path, data, /*flush=*/true);
}

Status Remove(const std::string& path) {
  auto wide = WidenUTF8(path);
  if (!wide) return Fail(InvalidPathError("remove", path));
  if (DeleteFileW(wide->c_str())) return {};
  DWORD err = GetLastError();
  if (RemoveDirectoryW(wide->c_str())) return {};
  return Fail(WindowsError("remove", path, err));
}

Status Rename(const std::string& from, const std::string& to) {
  auto wide_from = WidenUTF8(from);
  auto wide_to = WidenUTF8(to);
  if (!wide_from || !wide_to) return Fail(InvalidPathError("rename", from + " " + to));
  if (!MoveFileExW(wide_from->c_str(), wide_to->c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Fail(WindowsError("rename", from + " " + to, GetLastError()));
  }
  return {};
}

Status SyncFolderOf(const std::string&) {
  return {};  // MOVEFILE_WRITE_THROUGH: the move was on the disk when Rename returned
}

}  // namespace platform

}  // namespace base
