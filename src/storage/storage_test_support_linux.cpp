/*
 * Protects the code while XDG_CONFIG_HOME points at a separate folder, so a key other than this
 * test's seals it.
 */
#include "scoped_env.h"
#include "storage/storage_test_support.h"
#include "storage/stored_code.h"

namespace storage::testing {

std::string StorageTest::ProtectedForAnotherUser(const std::string& code) const {
  testsupport::ScopedEnv other("XDG_CONFIG_HOME", dir_.File("other-user"));
  return protectStoredCode(code).value_or("");
}

}  // namespace storage::testing
