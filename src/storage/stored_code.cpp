#include "storage/stored_code.h"

#include "accesscode/accesscode.h"
#include "base/crypto.h"
#include "storage/data_protector.h"

namespace storage {

base::Result<std::string> protectStoredCode(std::string_view code) {
  if (code.empty()) return std::string();
  auto sealed = UserDataProtector().Protect(code);
  if (!sealed) return base::Fail(sealed.error());
  return base::Base64Encode(*sealed);
}

std::string unprotectStoredCode(std::string_view stored) {
  if (stored.empty()) return {};
  // A protected value is Base64 (ASCII only) and can never pass as a code, which needs a Cyrillic
  // capital: the two forms cannot be confused.
  if (accesscode::IsValidHostCode(stored)) return std::string(stored);
  auto sealed = base::Base64Decode(stored);
  if (!sealed) return {};
  return UserDataProtector().Unprotect(*sealed).value_or("");
}

}  // namespace storage
