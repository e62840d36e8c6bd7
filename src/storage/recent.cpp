/*
 * Implements the recent-peers store: JSON conversion of items and the list, decoding of the signed
 * form and two older unsigned forms, normalisation, and the operations that load, change and save
 * under one lock. The operations that touch the file take recent_mu and read through
 * loadRecentFile, which writes an older form back signed. They then write the changed list through
 * saveRecentUnlocked, which protects any code still in plain form before signing. Codes stay in
 * stored form in memory; only AccessCodeForPeer unprotects one.
 */
#include "storage/recent.h"

#include <map>
#include <mutex>
#include <set>

#include "accesscode/accesscode.h"
#include "base/files.h"
#include "base/utf8.h"
#include "storage/signed_json.h"
#include "storage/stored_code.h"

namespace storage {
namespace {

// Serialises the loads and saves these functions make in this process; loadRecentFile and
// saveRecentUnlocked rely on their caller holding it.
std::mutex recent_mu;

// The oldest form of the file: {"ids": ["123456789", ...]}.
struct legacyIDsFile {
  std::vector<std::string> IDs;
};

base::Status FromJSON(const base::json::Value& v, legacyIDsFile& f) {
  auto r = base::json::ObjectReader::Open(v, "storage.legacyIDsFile");
  if (!r) return base::Fail(r.error());
  return r->Get("ids", f.IDs);
}

}  // namespace

// "id" is always written, even when empty; "alias" and "accessCode" are written only when
// non-empty.
base::json::Value ToJSON(const RecentItem& item) {
  base::json::Value v = base::json::Value::object();
  v["id"] = item.ID;
  if (!item.Alias.empty()) v["alias"] = item.Alias;
  if (!item.AccessCode.empty()) v["accessCode"] = item.AccessCode;
  return v;
}

base::Status FromJSON(const base::json::Value& v, RecentItem& item) {
  auto r = base::json::ObjectReader::Open(v, "storage.RecentItem");
  if (!r) return base::Fail(r.error());
  // The initializer list runs all three Gets before any status is checked, so the first failure in
  // key order is returned, while members read after it may already be set.
  for (auto st : {r->Get("id", item.ID), r->Get("alias", item.Alias),
                  r->Get("accessCode", item.AccessCode)}) {
    if (!st) return st;
  }
  return {};
}

base::json::Value ToJSON(const RecentIDsFile& f) {
  base::json::Value items = base::json::Value::array();
  for (const RecentItem& item : f.Items) items.push_back(ToJSON(item));
  base::json::Value v = base::json::Value::object();
  v["items"] = std::move(items);
  return v;
}

base::Status FromJSON(const base::json::Value& v, RecentIDsFile& f) {
  auto r = base::json::ObjectReader::Open(v, "storage.RecentIDsFile");
  if (!r) return base::Fail(r.error());
  // A missing or null "items" is an empty list and success.
  const base::json::Value* items = r->Find("items");
  if (items == nullptr || items->is_null()) return {};
  if (!items->is_array()) return base::Fail(r->TypeError("items", *items, "[]storage.RecentItem"));
  std::vector<RecentItem> decoded;
  for (const base::json::Value& element : *items) {
    RecentItem item;
    // Anything other than an object or null is a type error that names the element.
    if (!element.is_null() && !element.is_object()) {
      return base::Fail(r->TypeError("items", element, "storage.RecentItem"));
    }
    if (auto st = FromJSON(element, item); !st) return st;
    decoded.push_back(std::move(item));
  }
  // f changes only after every element has decoded, so a failure leaves its previous Items.
  f.Items = std::move(decoded);
  return {};
}

// IDs are compared after trimming, so " 123" and "123" count as one peer and the first one is
// kept. The size check runs before each item, so twelve distinct IDs keep the first ten.
std::vector<RecentItem> normalizeItems(const std::vector<RecentItem>& items) {
  std::vector<RecentItem> out;
  std::set<std::string> taken;
  for (const RecentItem& item : items) {
    if (out.size() == kMaxRecentPeers) break;
    std::string id = base::TrimSpaceCopy(item.ID);
    if (id.empty() || !taken.insert(id).second) continue;
    out.push_back({id, base::TrimSpaceCopy(item.Alias), item.AccessCode});
  }
  return out;
}

// The order matters. The signed form is tried first and is not legacy. An unsigned document with a
// non-empty "items" is the older form and is written back. Only then is {"ids": ...} tried. An
// unsigned {"items": []} falls through to the ids reader and, finding no IDs, gives an empty list
// that is not legacy.
decodedRecent decodeRecentBytes(std::string_view data) {
  RecentIDsFile f;
  if (DecodeSignedBytes(data, f)) return {{normalizeItems(f.Items)}, false};
  if (decodeJSONRecord(data, f) && !f.Items.empty()) return {{normalizeItems(f.Items)}, true};

  legacyIDsFile old;
  // Nothing readable gives an empty list that is not legacy, so nothing is written back.
  if (!decodeJSONRecord(data, old) || old.IDs.empty()) return {};
  std::vector<RecentItem> items;
  for (const std::string& id : old.IDs) {
    std::string trimmed = base::TrimSpaceCopy(id);
    // Legacy IDs get no alias or code; blanks are dropped here, and normalizeItems drops repeats
    // and caps the count.
    if (!trimmed.empty()) items.push_back({trimmed, "", ""});
  }
  return {{normalizeItems(items)}, true};
}

base::Result<RecentIDsFile> loadRecentFile(const std::string& path) {
  auto data = base::ReadFile(path);
  if (!data) {
    // A missing file is an empty list, not an error; any other read error is returned.
    if (data.error().Is(base::ErrNotExist)) return RecentIDsFile{};
    return base::Fail(data.error());
  }
  decodedRecent decoded = decodeRecentBytes(*data);
  // The write-back status is discarded and the decoded list is returned either way; a failed write
  // leaves the legacy file to be converted on a later load.
  if (decoded.legacy) (void)saveRecentUnlocked(path, decoded.list);
  return std::move(decoded.list);
}

base::Status saveRecentUnlocked(const std::string& path, const RecentIDsFile& f) {
  // Codes added through AddIDWithAccessCode are protected already; a code that is still a plain
  // well-formed code came from an older file and is protected now.
  RecentIDsFile stored = f;
  // Only the copy is changed, so the caller's list keeps its codes as they were.
  for (RecentItem& item : stored.Items) {
    // Only a code that is well-formed in plain form is protected; empty and other values are
    // written unchanged. A protection failure aborts before the file is touched.
    if (!accesscode::IsValidHostCode(item.AccessCode)) continue;
    auto code = protectStoredCode(item.AccessCode);
    if (!code) return base::Fail(code.error());
    item.AccessCode = std::move(*code);
  }
  return WriteSignedJSON(path, stored);
}

base::Result<RecentIDsFile> LoadRecent(const std::string& path) {
  std::lock_guard lock(recent_mu);
  return loadRecentFile(path);
}

std::vector<std::string> IDs(const RecentIDsFile* f) {
  std::vector<std::string> ids;
  if (f == nullptr) return ids;
  for (const RecentItem& item : f->Items) {
    if (!item.ID.empty()) ids.push_back(item.ID);
  }
  return ids;
}

base::Status AddIDWithAccessCode(const std::string& path, std::string_view id,
                                 std::string_view code) {
  // The code is protected before the lock is taken, so a protection failure returns without
  // reading or writing the file.
  std::string peer = base::TrimSpaceCopy(id);
  if (peer.empty()) return {};
  std::string stored_code;
  if (!code.empty()) {
    auto protected_code = protectStoredCode(code);
    if (!protected_code) return base::Fail(protected_code.error());
    stored_code = std::move(*protected_code);
  }

  std::lock_guard lock(recent_mu);
  auto loaded = loadRecentFile(path);
  if (!loaded) return base::Fail(loaded.error());
  // The loaded IDs are already unique after normalisation, so these maps hold one alias and one
  // code per peer.
  std::map<std::string, std::string> aliases;
  std::map<std::string, std::string> codes;
  for (const RecentItem& item : loaded->Items) {
    aliases.emplace(item.ID, item.Alias);
    codes.emplace(item.ID, item.AccessCode);
  }
  // A non-empty code replaces the remembered one; an empty one keeps it, so AddID on a peer with a
  // remembered code keeps that code.
  if (!stored_code.empty()) codes[peer] = stored_code;

  RecentIDsFile next;
  // For a peer not yet in the list, operator[] gives an empty alias and an empty code.
  next.Items.push_back({peer, aliases[peer], codes[peer]});
  for (const RecentItem& item : loaded->Items) {
    // The peer fills the first slot, so at most nine older items follow; the check runs before
    // each push.
    if (next.Items.size() == kMaxRecentPeers) break;
    // Skipping the peer's old entry moves it to the front instead of listing it twice.
    if (item.ID != peer) next.Items.push_back(item);
  }
  return saveRecentUnlocked(path, next);
}

base::Status AddID(const std::string& path, std::string_view id) {
  return AddIDWithAccessCode(path, id, "");
}

std::string AccessCodeForPeer(const std::string& path, std::string_view id) {
  std::string peer = base::TrimSpaceCopy(id);
  if (peer.empty()) return {};
  std::lock_guard lock(recent_mu);
  auto loaded = loadRecentFile(path);
  if (!loaded) return {};
  for (const RecentItem& item : loaded->Items) {
    // The loaded IDs were trimmed on load, so an exact match against the trimmed id is enough.
    if (item.ID == peer) return unprotectStoredCode(item.AccessCode);
  }
  return {};
}

base::Status SetAlias(const std::string& path, std::string_view id, std::string_view alias) {
  std::string peer = base::TrimSpaceCopy(id);
  if (peer.empty()) return {};
  std::lock_guard lock(recent_mu);
  auto loaded = loadRecentFile(path);
  if (!loaded) return base::Fail(loaded.error());
  for (RecentItem& item : loaded->Items) {
    if (item.ID != peer) continue;
    // A blank alias trims to empty, which ToJSON leaves out, removing the alias.
    item.Alias = base::TrimSpaceCopy(alias);
    // The save happens only for a found peer, and the first match ends the search.
    return saveRecentUnlocked(path, *loaded);
  }
  return {};
}

}  // namespace storage
