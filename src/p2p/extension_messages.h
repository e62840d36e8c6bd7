// The features this program speaks over the extension channel (extension_channel.h) and the
// messages each one uses; docs/extensions.md describes them for people.
//
//   "clipboard"     both ways  {"ext":"clip","text":...}
//   "file-confirm"  host→viewer {"ext":"file-saved","name":...,"size":...,"sha256":...}
//                               {"ext":"file-failed","error":...}
//                   viewer→host {"ext":"file-cancel"}
//   "monitors"      host→viewer {"ext":"monitors","list":[{"index":0,"name":...,"w":...,"h":...,
//                                "primary":true},...]}
//                   viewer→host {"ext":"monitor","index":n}
//
// Encoding builds the message body (what follows "ext"); decoding takes the whole message and
// refuses members of the wrong kind, values out of range and texts that are not UTF-8. Pure
// functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace p2p::ext {

inline constexpr std::string_view kClipboard = "clipboard";
inline constexpr std::string_view kFileConfirm = "file-confirm";
inline constexpr std::string_view kMonitors = "monitors";

inline constexpr std::string_view kClip = "clip";
inline constexpr std::string_view kFileSaved = "file-saved";
inline constexpr std::string_view kFileFailed = "file-failed";
inline constexpr std::string_view kFileCancel = "file-cancel";
inline constexpr std::string_view kMonitorList = "monitors";
inline constexpr std::string_view kMonitorChoice = "monitor";

// The largest clipboard text shared, in bytes of UTF-8.
inline constexpr size_t kMaxClipboardText = 1 << 20;
// Texts from the peer that are only shown or logged (a file name, an error, a monitor's name) are
// cut to this many bytes.
inline constexpr size_t kMaxShownText = 1024;
// A host lists at most this many monitors; a longer list is refused.
inline constexpr size_t kMaxMonitors = 64;

base::json::Value EncodeClip(std::string_view text);
// The text: UTF-8 of at most kMaxClipboardText bytes.
base::Result<std::string> DecodeClip(const base::json::Value& msg);

struct FileSaved {
  std::string name;  // the name the host saved the file under (no folder)
  int64_t size = 0;
  std::string sha256;  // lower-case hexadecimal, 64 digits
  bool operator==(const FileSaved&) const = default;
};
base::json::Value EncodeFileSaved(const FileSaved& f);
base::Result<FileSaved> DecodeFileSaved(const base::json::Value& msg);

base::json::Value EncodeFileFailed(std::string_view error);
// The error text, cut to kMaxShownText bytes on a character boundary.
base::Result<std::string> DecodeFileFailed(const base::json::Value& msg);

struct MonitorInfo {
  int index = 0;
  std::string name;
  int w = 0, h = 0;
  bool primary = false;
  bool operator==(const MonitorInfo&) const = default;
};
base::json::Value EncodeMonitorList(const std::vector<MonitorInfo>& list);
// Indexes 0, 1, 2 ... in order, sizes of 1 to 65535 pixels, at most kMaxMonitors entries.
base::Result<std::vector<MonitorInfo>> DecodeMonitorList(const base::json::Value& msg);

base::json::Value EncodeMonitorChoice(int index);
// A non-negative index (whether the monitor exists is the host's to judge).
base::Result<int> DecodeMonitorChoice(const base::json::Value& msg);

// `text` cut to at most `max_bytes` bytes without splitting a character.
std::string CutUTF8(std::string_view text, size_t max_bytes);

}  // namespace p2p::ext
