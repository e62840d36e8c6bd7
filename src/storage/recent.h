// The recent-peers list: the last ten hosts this computer connected to, the most recent first,
// each with an optional alias and an optional remembered access code, kept in the signed file
// "recent_peers.json" (callers pass config::RecentPeersPath()).
//
// The list is read from the file for every operation. One process-wide lock makes each
// load-change-write whole against the others in this process; nothing guards against a second
// process writing the same file. Any thread may call the exported operations.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace storage {

inline constexpr size_t kMaxRecentPeers = 10;

struct RecentItem {
  std::string ID;          // "id": the host's peer number as the callers pass it
  std::string Alias;       // "alias": the user's name for the host, trimmed; left out when empty
  std::string AccessCode;  // "accessCode": the remembered code in stored form; left out when empty

  bool operator==(const RecentItem&) const = default;
};

struct RecentIDsFile {
  std::vector<RecentItem> Items;  // "items": always written, as an array

  bool operator==(const RecentIDsFile&) const = default;
};

base::json::Value ToJSON(const RecentItem& item);
base::Status FromJSON(const base::json::Value& v, RecentItem& item);
base::json::Value ToJSON(const RecentIDsFile& f);
base::Status FromJSON(const base::json::Value& v, RecentIDsFile& f);

// The normalised list. A missing file, or content that is no accepted form (including a file whose
// signature fails), is an empty list and no error; only a read error is returned. The codes stay
// in stored form (see AccessCodeForPeer).
base::Result<RecentIDsFile> LoadRecent(const std::string& path);

// The non-empty IDs in list order; empty for nullptr.
std::vector<std::string> IDs(const RecentIDsFile* f);

// Puts the trimmed `id` at the front (an empty id does nothing); the items after the tenth are
// dropped. A non-empty `code` becomes the remembered code for id; an empty one keeps the code
// already remembered. Callers pass codes that passed accesscode::IsValidHostCode.
base::Status AddIDWithAccessCode(const std::string& path, std::string_view id,
                                 std::string_view code);
// AddIDWithAccessCode with an empty code.
base::Status AddID(const std::string& path, std::string_view id);

// The code remembered for `id` (trimmed, matched exactly), or empty text when there is none or
// the file cannot be read.
std::string AccessCodeForPeer(const std::string& path, std::string_view id);

// Sets the trimmed alias of a peer already in the list; a blank alias removes it. A peer not in
// the list is no error and writes nothing.
base::Status SetAlias(const std::string& path, std::string_view id, std::string_view alias);

// Internal steps, exposed for tests and fuzzing.

// What file contents amount to: the normalised list, and whether it came from one of the two
// older unsigned forms (an unsigned {"items": ...}, or {"ids": [...]}) and is to be written back
// signed.
struct decodedRecent {
  RecentIDsFile list;
  bool legacy = false;
};
decodedRecent decodeRecentBytes(std::string_view data);

// Reads `path` and decodes it, writing a legacy form back signed (a write error is ignored).
// Called with the recent-list lock held.
base::Result<RecentIDsFile> loadRecentFile(const std::string& path);

// Trimmed IDs, blank and repeated ones dropped (the first occurrence wins), aliases trimmed, codes
// unchanged, at most kMaxRecentPeers items, in the given order.
std::vector<RecentItem> normalizeItems(const std::vector<RecentItem>& items);

// Writes the list signed, with every code in protected form. Called with the lock held.
base::Status saveRecentUnlocked(const std::string& path, const RecentIDsFile& f);

}  // namespace storage
