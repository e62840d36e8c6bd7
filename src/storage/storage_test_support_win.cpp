#include "base/crypto.h"
#include "storage/storage_test_support.h"
#include "storage/stored_code.h"

namespace storage::testing {

std::string StorageTest::ProtectedForAnotherUser(const std::string& code) const {
  // Another account's blob is out of reach of a test; one whose sealed bytes were changed is
  // refused by CryptUnprotectData the same way.
  std::string blob = base::Base64Decode(protectStoredCode(code).value_or("")).value_or("");
  if (blob.empty()) return {};
  blob[blob.size() - 8] = char(blob[blob.size() - 8] ^ 0x5A);
  return base::Base64Encode(blob);
}

}  // namespace storage::testing
