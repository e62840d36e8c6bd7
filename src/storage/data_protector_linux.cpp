// Per-user protection on Linux: AES-256-GCM under a random key in a file only this user can read.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "base/crypto.h"
#include "base/files.h"
#include "base/paths.h"
#include "storage/data_protector.h"

namespace storage {
namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// First byte of every protected value, so that the layout can change one day.
constexpr char kFormat = 1;

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* Bytes(std::string& s) {
  return reinterpret_cast<unsigned char*>(s.data());
}

// The folder of the key: $XDG_CONFIG_HOME/velmira, or ~/.config/velmira. A relative
// $XDG_CONFIG_HOME is ignored, as the base-directory convention asks.
base::Result<std::string> KeyDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return base::JoinPath(xdg, "velmira");
  auto home = base::HomeDir();
  if (!home) return base::Fail(home.error());
  return base::JoinPath(base::JoinPath(*home, ".config"), "velmira");
}

base::Result<std::string> ReadKey(const std::string& path) {
  auto key = base::ReadFile(path);
  if (!key) return base::Fail(key.error());
  if (key->size() != kKeySize) {
    return base::Failf("data protection key {} is damaged: {} bytes instead of {}", path,
                       key->size(), kKeySize);
  }
  return key;
}

// Fills a private temporary file with a new key and links it to `path`. link() fails when a key
// is there already, so when several processes start at once exactly one key is published, whole,
// and every one of them reads that key back.
base::Result<std::string> CreateKey(const std::string& dir, const std::string& path) {
  if (auto st = base::MkdirAll(dir, 0700); !st) return base::Fail(st.error());
  std::string key(kKeySize, '\0');
  if (auto st = base::RandomBytes(key.data(), key.size()); !st) return base::Fail(st.error());
  std::string tmp = path + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());  // mode 0600
  if (fd < 0) return base::Fail(base::SystemError("open", tmp, errno));
  ssize_t n = ::write(fd, key.data(), key.size());
  int err = n == ssize_t(key.size()) ? 0 : n < 0 ? errno : EIO;
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  ::close(fd);
  if (err == 0 && ::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) err = errno;
  ::unlink(tmp.c_str());
  if (err != 0) return base::Fail(base::SystemError("create", path, err));
  return ReadKey(path);
}

// This user's key; created only when `create` is set and there is none yet.
base::Result<std::string> UserKey(bool create) {
  auto dir = KeyDir();
  if (!dir) return base::Fail(dir.error());
  std::string path = base::JoinPath(*dir, "data-protection.key");
  auto key = ReadKey(path);
  if (key || !create || !key.error().Is(base::ErrNotExist)) return key;
  return CreateKey(*dir, path);
}

base::Result<std::string> Seal(const std::string& key, std::string_view plain) {
  std::string out(1 + kNonceSize + plain.size() + kTagSize, '\0');
  out[0] = kFormat;
  if (auto st = base::RandomBytes(&out[1], kNonceSize); !st) return base::Fail(st.error());
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  unsigned char* body = Bytes(out) + 1 + kNonceSize;
  bool ok =
      ctx != nullptr &&
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), Bytes(out) + 1) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, Bytes(out), 1) == 1 &&
      EVP_EncryptUpdate(ctx.get(), body, &len, Bytes(plain), int(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), body + len, &len) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagSize), body + plain.size()) == 1;
  if (!ok) return base::Fail("data protection: encryption failed");
  return out;
}

base::Result<std::string> Open(const std::string& key, std::string_view sealed) {
  if (sealed.size() < 1 + kNonceSize + kTagSize || sealed[0] != kFormat) {
    return base::Fail("data protection: not a protected value");
  }
  std::string_view nonce = sealed.substr(1, kNonceSize);
  std::string_view body = sealed.substr(1 + kNonceSize, sealed.size() - 1 - kNonceSize - kTagSize);
  std::string tag(sealed.substr(sealed.size() - kTagSize));
  std::string plain(body.size(), '\0');
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  bool ok =
      ctx != nullptr &&
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), Bytes(nonce)) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, Bytes(sealed), 1) == 1 &&
      EVP_DecryptUpdate(ctx.get(), Bytes(plain), &len, Bytes(body), int(body.size())) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagSize), Bytes(tag)) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), Bytes(plain) + len, &len) == 1;
  if (!ok)
    return base::Fail("data protection: the value was protected under another key or changed");
  return plain;
}

class FileKeyProtector final : public DataProtector {
 public:
  base::Result<std::string> Protect(std::string_view plain) const override {
    auto key = UserKey(/*create=*/true);
    if (!key) return base::Fail(key.error());
    return Seal(*key, plain);
  }
  base::Result<std::string> Unprotect(std::string_view sealed) const override {
    auto key = UserKey(/*create=*/false);
    if (!key) return base::Fail(key.error());
    return Open(*key, sealed);
  }
};

}  // namespace

const DataProtector& UserDataProtector() {
  static const FileKeyProtector protector;
  return protector;
}

}  // namespace storage
