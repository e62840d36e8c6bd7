/*
 * Encodes and decodes the JSON body of a file announcement, reduces a path to its last element by
 * Windows separator rules, and sends a file over a data channel. The sender checks the size and
 * the encoded metadata length before anything leaves, waits for room in the channel, sends the tag
 * and the JSON, then hands the bytes to SendChunkedOverDC. SafeBaseName is the receiving side's
 * counterpart: the same reduction, plus NUL removal and a different fallback name.
 */
#include "p2p/file_transfer.h"

#include <algorithm>

#include "base/json.h"
#include "base/utf8.h"
#include "p2p/chunk_send.h"
#include "p2p/messages.h"

namespace p2p {
namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// Counts the empty name as a dot name, so a path that reduces to nothing gets a default name from
// either caller.
bool IsDotName(std::string_view n) {
  return n.empty() || n == "." || n == "..";
}

}  // namespace

std::string encodeFileXferMeta(const fileXferMeta& meta) {
  base::json::Value v = base::json::Value::object();
  v["name"] = meta.Name;
  v["size"] = meta.Size;
  return base::json::Marshal(v);
}

base::Result<fileXferMeta> decodeFileXferMeta(std::string_view json) {
  // A member that is missing or of the wrong type fails later, in the reader's Get, with that
  // error passed through.
  auto value = base::json::Unmarshal(json, base::json::MemberLimits{2, 2});  // name and size
  if (!value) return base::Fail(value.error());
  auto reader = base::json::ObjectReader::Open(*value, "fileXferMeta");
  if (!reader) return base::Fail(reader.error());
  fileXferMeta meta;
  if (auto ok = reader->Get("name", meta.Name); !ok) return base::Fail(ok.error());
  if (auto ok = reader->Get("size", meta.Size); !ok) return base::Fail(ok.error());
  return meta;
}

// Trailing separators go first, so "dir\\sub/" gives "sub", and "C:\\" is left as "C:" for the
// drive step to empty.
std::string windowsBaseName(std::string_view path) {
  while (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
  // Only an ASCII letter followed by ':' counts as a drive, so "c:x.dll" becomes "x.dll" while
  // "1:x" is kept whole.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    path.remove_prefix(2);
  }
  auto last = std::find_if(path.rbegin(), path.rend(), IsSeparator);
  // For a reverse iterator at front index i, rend() - it is i + 1. In "a\\b.txt" the separator is
  // at index 1, so two characters go and "b.txt" remains.
  if (last != path.rend()) path.remove_prefix(size_t(path.rend() - last));
  // Returning "." rather than an empty string lets IsDotName catch both "C:\\" and "\\\\".
  if (path.empty()) return ".";
  return std::string(path);
}

std::string SafeBaseName(std::string_view name) {
  std::string base = windowsBaseName(base::TrimSpace(name));
  // NULs are removed after the base name is taken, so ".\0." becomes ".." and still falls back to
  // "received.bin", while "a\0b.txt" becomes "ab.txt".
  std::erase(base, '\0');
  if (IsDotName(base)) return "received.bin";
  return base;
}

base::Status SendFileOverDC(DataChannel* dc, std::string_view name, std::string_view data) {
  return SendFileOverDC(dc, name, data, ChunkSendControl{});
}

base::Status SendFileOverDC(DataChannel* dc, std::string_view name, std::string_view data,
                            const ChunkSendControl& control) {
  if (dc == nullptr) return base::Fail("nil DataChannel");
  // Checked before anything is sent. kMaxFileBytes >> 20 turns bytes into whole MiB for the
  // message.
  if (data.size() > kMaxFileBytes) return base::Failf("файл больше {} МиБ", kMaxFileBytes >> 20);
  std::string base = windowsBaseName(base::TrimSpace(name));
  if (IsDotName(base)) base = "file.bin";
  std::string json = encodeFileXferMeta({base, int64_t(data.size())});
  if (json.size() > kMaxFileMetaJSON) return base::Fail("слишком длинное имя файла");
  // Nothing is sent unless the wait ends with room; a stop during the wait fails with
  // ErrSendStopped and leaves the channel untouched.
  if (!waitSendBufferOrStop(dc, control.stop)) return base::Fail(ErrSendStopped);
  // If the metadata is refused, no chunk follows; the channel's own error is returned as it is.
  if (auto sent = dc->Send(std::string(kTagFileMeta) + json); !sent) return sent;
  return SendChunkedOverDC(dc, kTagFile, data, control);
}

}  // namespace p2p
