// Per-user protection on Windows: the data-protection API in the current user's scope.
#include <windows.h>  // with wincrypt.h (CryptProtectData), as WIN32_LEAN_AND_MEAN is not set

#include <memory>

#include "storage/data_protector.h"

namespace storage {
namespace {

// Releases the buffer that CryptProtectData and CryptUnprotectData allocate for their output.
struct LocalFreeDeleter {
  void operator()(BYTE* p) const { LocalFree(p); }
};
using LocalBytes = std::unique_ptr<BYTE, LocalFreeDeleter>;

// The blob points into the caller's memory without copying it. Its size field is a DWORD, so
// longer input is refused instead of truncated.
base::Result<DATA_BLOB> InputBlob(std::string_view data) {
  if (data.size() > MAXDWORD) return base::Fail("data protection: value too large");
  DATA_BLOB blob{};
  blob.cbData = DWORD(data.size());
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(data.data()));
  return blob;
}

class DpapiProtector final : public DataProtector {
 public:
  base::Result<std::string> Protect(std::string_view plain) const override {
    auto in = InputBlob(plain);
    if (!in) return base::Fail(in.error());
    DATA_BLOB out{};
    // CRYPTPROTECT_UI_FORBIDDEN makes the call fail rather than show a prompt.
    if (!CryptProtectData(&*in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
      return base::Failf("CryptProtectData: error {}", GetLastError());
    }
    // Taking ownership frees the system's buffer once the returned string has copied it, on each
    // way out.
    LocalBytes owned(out.pbData);
    return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
  }

  base::Result<std::string> Unprotect(std::string_view sealed) const override {
    auto in = InputBlob(sealed);
    if (!in) return base::Fail(in.error());
    DATA_BLOB out{};
    if (!CryptUnprotectData(&*in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
      return base::Failf("CryptUnprotectData: error {}", GetLastError());
    }
    LocalBytes owned(out.pbData);
    return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
  }
};

}  // namespace

// The function-local static is built once, thread-safely, and lives for the whole process.
const DataProtector& UserDataProtector() {
  static const DpapiProtector protector;
  return protector;
}

}  // namespace storage
