// The form in which the signed files keep access codes: never the code itself, but the Base64 of
// what the user's data protection (data_protector.h) makes of it. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace storage {

// The stored form of `code`; empty for an empty code. Fails when the data protection fails, so
// that a caller never falls back to writing the code in plain.
base::Result<std::string> protectStoredCode(std::string_view code);

// The code behind a stored value; empty for an empty value. A value that is itself a well-formed
// access code is taken as it is (older files hold codes in plain). Any other value that does not
// decode or unprotect (damaged, or protected by another user) reads as empty.
std::string unprotectStoredCode(std::string_view stored);

}  // namespace storage
