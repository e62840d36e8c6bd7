// The operating system's per-user protection of small secrets (stored access codes).
//
// Protect returns opaque bytes that only the same user on the same computer can turn back with
// Unprotect; a value protected by another user (or under another key) fails to unprotect. On
// Windows this is the data-protection API in the current user's scope. On Linux it is AES-256-GCM
// under a random key of this user, kept in "velmira/data-protection.key" (0600, in a 0700 folder)
// of the user's configuration directory ($XDG_CONFIG_HOME, else ~/.config), created on the first
// Protect and read afresh on every call.
//
// The object lives for the whole process, keeps no state between calls, and may be used from any
// thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace storage {

class DataProtector {
 public:
  virtual ~DataProtector() = default;
  virtual base::Result<std::string> Protect(std::string_view plain) const = 0;
  virtual base::Result<std::string> Unprotect(std::string_view sealed) const = 0;
};

// The current user's protector on this platform.
const DataProtector& UserDataProtector();

}  // namespace storage
