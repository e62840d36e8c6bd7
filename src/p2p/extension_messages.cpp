/*
 * Encodes and decodes the bodies of the clipboard, file-confirm and monitor messages as JSON
 * objects. Each Encode function builds only the body members. Each Decode function opens the whole
 * message through ObjectReader, reads members with Find and Get, and returns a failure at the
 * first check that does not hold. Texts from the peer that are only shown are trimmed with
 * CutUTF8, while clipboard text over its limit is refused outright.
 */
#include "p2p/extension_messages.h"

#include "base/utf8.h"

namespace p2p::ext {
namespace {

using base::json::ObjectReader;
using base::json::Value;

base::Result<ObjectReader> Open(const Value& msg, std::string_view type) {
  return ObjectReader::Open(msg, type);
}

// A text member that must be present and UTF-8.
base::Status ReadText(const ObjectReader& r, std::string_view key, std::string& out) {
  // Get does not fail on an absent key (the monitor list decodes without name or primary), so
  // presence is checked first to make this member required.
  if (r.Find(key) == nullptr) return base::Failf("ext: no {}", key);
  if (auto st = r.Get(key, out); !st) return st;
  if (!base::ValidUTF8(out)) return base::Failf("ext: {} is not UTF-8", key);
  return {};
}

// True for an empty string as well; the caller checks the length of 64 separately.
bool IsLowerHex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string CutUTF8(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // Continuation bytes have the form 10xxxxxx. For example, "яя" is four bytes: with max_bytes 3,
  // text[3] is a continuation, so end steps back to 2 and "я" is kept. Reading text[end] stays in
  // range because text is longer than max_bytes, and end never drops below 0.
  size_t end = max_bytes;
  // Back to the first byte of the character that would be split.
  while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

Value EncodeClip(std::string_view text) {
  Value v = Value::object();
  v["text"] = text;
  return v;
}

base::Result<std::string> DecodeClip(const Value& msg) {
  auto r = Open(msg, "clip");
  if (!r) return base::Fail(r.error());
  std::string text;
  if (auto st = ReadText(*r, "text", text); !st) return base::Fail(st.error());
  // Clipboard text over the limit is refused whole rather than cut, unlike the shown texts below.
  if (text.size() > kMaxClipboardText) {
    return base::Failf("ext: clipboard text of {} bytes (at most {})", text.size(),
                       kMaxClipboardText);
  }
  return text;
}

Value EncodeFileSaved(const FileSaved& f) {
  Value v = Value::object();
  v["name"] = f.name;
  v["size"] = f.size;
  v["sha256"] = f.sha256;
  return v;
}

base::Result<FileSaved> DecodeFileSaved(const Value& msg) {
  auto r = Open(msg, "file-saved");
  if (!r) return base::Fail(r.error());
  FileSaved f;
  if (auto st = ReadText(*r, "name", f.name); !st) return base::Fail(st.error());
  if (auto st = ReadText(*r, "sha256", f.sha256); !st) return base::Fail(st.error());
  // The same presence check as ReadText, since Get alone lets a missing size through; a size given
  // as text fails in Get.
  if (r->Find("size") == nullptr) return base::Fail("ext: no size");
  if (auto st = r->Get("size", f.size); !st) return base::Fail(st.error());
  if (f.size < 0) return base::Fail("ext: negative size");
  // The digest must be exactly 64 lower-case hex digits, so "abc" or 64 upper-case F are refused.
  if (f.sha256.size() != 64 || !IsLowerHex(f.sha256)) return base::Fail("ext: bad sha256");
  // Only the name is cut; the digest has a fixed length and is refused instead.
  f.name = CutUTF8(f.name, kMaxShownText);
  return f;
}

Value EncodeFileFailed(std::string_view error) {
  Value v = Value::object();
  // Cut before sending as well, so the peer gets at most kMaxShownText bytes from this side.
  v["error"] = CutUTF8(error, kMaxShownText);
  return v;
}

base::Result<std::string> DecodeFileFailed(const Value& msg) {
  auto r = Open(msg, "file-failed");
  if (!r) return base::Fail(r.error());
  std::string error;
  if (auto st = ReadText(*r, "error", error); !st) return base::Fail(st.error());
  // Cut again on arrival, because the peer's text may be of any length.
  return CutUTF8(error, kMaxShownText);
}

Value EncodeMonitorList(const std::vector<MonitorInfo>& list) {
  Value items = Value::array();
  for (const MonitorInfo& m : list) {
    Value item = Value::object();
    item["index"] = m.index;
    item["name"] = m.name;
    item["w"] = m.w;
    item["h"] = m.h;
    item["primary"] = m.primary;
    items.push_back(std::move(item));
  }
  Value v = Value::object();
  v["list"] = std::move(items);
  return v;
}

base::Result<std::vector<MonitorInfo>> DecodeMonitorList(const Value& msg) {
  auto r = Open(msg, "monitors");
  if (!r) return base::Fail(r.error());
  const Value* list = r->Find("list");
  if (list == nullptr || !list->is_array()) return base::Fail("ext: no monitor list");
  // Counted before any entry is read, so 65 entries fail even when each is valid.
  if (list->size() > kMaxMonitors) return base::Failf("ext: {} monitors", list->size());
  std::vector<MonitorInfo> out;
  for (const Value& item : *list) {
    auto ir = ObjectReader::Open(item, "monitor");
    if (!ir || item.is_null()) return base::Fail("ext: a monitor is not an object");
    MonitorInfo m;
    // Preset to -1 so that an entry whose index is left unset fails the order check below.
    m.index = -1;
    // The braced list calls every Get in order before the loop runs, then the first failed status
    // is returned; an absent name or primary keeps its default.
    for (auto st : {ir->Get("index", m.index), ir->Get("w", m.w), ir->Get("h", m.h),
                    ir->Get("primary", m.primary), ir->Get("name", m.name)}) {
      if (!st) return base::Fail(st.error());
    }
    // Indexes must match their position 0, 1, 2. For example, a second entry with index 0 fails
    // because out.size() is 1.
    if (m.index != int(out.size())) return base::Fail("ext: monitors out of order");
    if (m.w < 1 || m.h < 1 || m.w > 65535 || m.h > 65535) return base::Fail("ext: monitor size");
    if (!base::ValidUTF8(m.name)) return base::Fail("ext: monitor name is not UTF-8");
    // UTF-8 is checked on the whole name, and only then is it cut.
    m.name = CutUTF8(m.name, kMaxShownText);
    out.push_back(std::move(m));
  }
  return out;
}

Value EncodeMonitorChoice(int index) {
  Value v = Value::object();
  v["index"] = index;
  return v;
}

base::Result<int> DecodeMonitorChoice(const Value& msg) {
  auto r = Open(msg, "monitor");
  if (!r) return base::Fail(r.error());
  // Left at -1 when no index is read, so the check below refuses a missing index.
  int index = -1;
  if (auto st = r->Get("index", index); !st) return base::Fail(st.error());
  if (index < 0) return base::Fail("ext: no monitor index");
  return index;
}

}  // namespace p2p::ext
