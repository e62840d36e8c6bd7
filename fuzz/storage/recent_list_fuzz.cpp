// recent_peers.json contents as found on disk: signed, the two older unsigned forms, or anything
// else. Whatever the bytes, the list obeys its invariants; a list read from an older form and
// written back signed reads back the same.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "base/paths.h"
#include "base/utf8.h"
#include "storage/recent.h"
#include "storage/signed_json.h"
#include "storage/stored_code.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckInvariants(const storage::RecentIDsFile& f) {
  Check(f.Items.size() <= storage::kMaxRecentPeers);
  std::set<std::string> ids;
  for (const storage::RecentItem& item : f.Items) {
    Check(!item.ID.empty() && base::TrimSpace(item.ID) == item.ID);
    Check(base::TrimSpace(item.Alias) == item.Alias);
    Check(ids.insert(item.ID).second);
  }
}

// A private folder for the rewritten file and the data-protection key, removed at exit.
class WorkDir {
 public:
  WorkDir() {
    path_ = (std::filesystem::temp_directory_path() / "velmira_fuzz_XXXXXX").string();
    Check(mkdtemp(path_.data()) != nullptr);
    setenv("XDG_CONFIG_HOME", path_.c_str(), 1);
  }
  ~WorkDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& WorkPath() {
  static const WorkDir dir;
  return dir.path();
}

void CheckRewrite(const storage::RecentIDsFile& f) {
  std::string path = WorkPath() + "/recent_peers.json";
  Check(bool(storage::saveRecentUnlocked(path, f)));
  auto back = storage::loadRecentFile(path);
  Check(bool(back) && back->Items.size() == f.Items.size());
  for (size_t i = 0; i < f.Items.size(); ++i) {
    const storage::RecentItem& a = f.Items[i];
    const storage::RecentItem& b = back->Items[i];
    Check(a.ID == b.ID && a.Alias == b.Alias);
    Check(storage::unprotectStoredCode(a.AccessCode) == storage::unprotectStoredCode(b.AccessCode));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool init = [] {
    base::testing::OverrideHostName("fuzz-host");
    base::testing::OverrideExecutablePath("/opt/velmira/velmira");
    return !WorkPath().empty();
  }();
  (void)init;
  std::string_view in(reinterpret_cast<const char*>(data), size);

  storage::decodedRecent as_file = storage::decodeRecentBytes(in);
  CheckInvariants(as_file.list);
  if (as_file.legacy) CheckRewrite(as_file.list);

  // The same bytes as the payload of a correctly signed file are never taken for a legacy form.
  storage::decodedRecent as_payload = storage::decodeRecentBytes(storage::encodeSignedEnvelope(in));
  CheckInvariants(as_payload.list);
  Check(!as_payload.legacy);
  return 0;
}
