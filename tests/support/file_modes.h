// What the platform shows of a file's permission bits, for tests that check them.
#pragma once

#include <cstdint>

namespace testsupport {

// The bits base::PermissionBits reports for a file created with `perm`: `perm` itself on POSIX
// (under the umask 022 the suite runs with); on Windows, which keeps only a read-only flag, 0666
// for a file the owner may write and 0444 for one he may not.
uint32_t ExpectedFileBits(uint32_t perm);

}  // namespace testsupport
