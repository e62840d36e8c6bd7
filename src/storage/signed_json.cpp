/*
 * Signs a record's JSON text with HMAC-SHA-256 under a key hashed from the host name, the
 * executable path and a label. The result is wrapped in a {v, p, m} envelope and written to a
 * unique temporary file that is renamed over the target. openEnvelope reverses this: it decodes
 * the envelope, then checks the version and fields, the Base64, and the tag, in that order.
 */
#include "storage/signed_json.h"

#include "base/files.h"
#include "base/paths.h"

namespace storage {

const base::Error ErrBadSignature("файл изменён или повреждён (неверная подпись)");
const base::Error ErrBadFormat("неверный формат файла");

namespace {

constexpr uint32_t kDirPerm = 0755;
constexpr uint32_t kFilePerm = 0600;

// Writes `data` to a fresh file beside `path` and renames it over `path`
// (base::ReplaceFileContent), so that a crash, a power loss or a concurrent reader never meets a
// half-written file. The temporary name is unique per write so that two writers never share one
// temporary file.
base::Status replaceFile(const std::string& path, std::string_view data) {
  // Six random bytes give twelve hex digits in the temporary name. If the random source fails, the
  // write fails before anything touches the disk.
  uint8_t salt[6];
  if (auto st = base::RandomBytes(salt, sizeof salt); !st) return st;
  std::string tmp =
      path + "." +
      base::HexEncode(std::string_view(reinterpret_cast<const char*>(salt), sizeof salt)) + ".tmp";
  return base::ReplaceFileContent(path, tmp, data, kFilePerm);
}

}  // namespace

base::json::Value ToJSON(const signedEnvelope& env) {
  base::json::Value v = base::json::Value::object();
  v["v"] = env.V;
  v["p"] = env.P;
  v["m"] = env.M;
  return v;
}

base::Status FromJSON(const base::json::Value& v, signedEnvelope& env) {
  auto r = base::json::ObjectReader::Open(v, "storage.signedEnvelope");
  if (!r) return base::Fail(r.error());
  // All three Get calls run while the list is built, before any status is checked. The first
  // failing status is returned, and env may already be partly filled.
  for (auto st : {r->Get("v", env.V), r->Get("p", env.P), r->Get("m", env.M)}) {
    if (!st) return st;
  }
  return {};
}

base::Digest signingKeyFromSalt(std::string_view label) {
  // A host name or path that cannot be obtained counts as empty text, so the key stays stable, for
  // example SHA-256 of "|<path>|<label>".
  std::string host = base::HostName().value_or("");
  std::string exe = base::ExecutablePath().value_or("");
  return base::Sha256(host + "|" + exe + "|" + std::string(label));
}

base::Digest signingKey() {
  return signingKeyFromSalt(kCurrentStorageLabel);
}

bool verifyHMAC(std::string_view payload, std::string_view tag) {
  // A tag that is not valid hexadecimal, such as one of odd length, fails here rather than being
  // compared.
  auto want = base::HexDecode(tag);
  if (!want) return false;
  // The current label is tried first, then the legacy one. Writes use only the current label, so a
  // legacy file is re-signed when it is next saved.
  for (std::string_view label : {kCurrentStorageLabel, kLegacyStorageLabel}) {
    base::Digest mac = base::HmacSha256(base::AsBytes(signingKeyFromSalt(label)), payload);
    if (base::ConstantTimeEqual(*want, base::AsBytes(mac))) return true;
  }
  return false;
}

std::string encodeSignedEnvelope(std::string_view payload) {
  signedEnvelope env;
  env.V = 1;
  env.P = base::Base64Encode(payload);
  // The tag covers the JSON text itself, not its Base64 form.
  env.M = base::HexEncode(base::HmacSha256(base::AsBytes(signingKey()), payload));
  return base::json::MarshalIndent(ToJSON(env));
}

base::Status writeSignedPayload(const std::string& path, std::string_view payload) {
  std::string data = encodeSignedEnvelope(payload);
  // The folder must exist first, because the temporary file is created beside the target.
  if (auto st = base::MkdirAll(base::DirName(path), kDirPerm); !st) return st;
  return replaceFile(path, data);
}

base::Result<std::string> openEnvelope(std::string_view data) {
  signedEnvelope env;
  if (auto st = decodeJSONRecord(data, env); !st) return base::Fail(st.error());
  // A plain JSON document without these keys decodes with V left at 0 and is rejected here as
  // ErrBadFormat rather than as a parse error.
  if (env.V != 1 || env.P.empty() || env.M.empty()) return base::Fail(ErrBadFormat);
  auto payload = base::Base64Decode(env.P);
  if (!payload) return base::Fail(ErrBadFormat);
  // The tag is checked against the decoded bytes, so changing a single payload character gives
  // ErrBadSignature.
  if (!verifyHMAC(*payload, env.M)) return base::Fail(ErrBadSignature);
  return payload;
}

}  // namespace storage
