// Signed JSON files: a {v, p, m} envelope around a record's JSON text with an HMAC-SHA-256 tag.
//
// The tag key is derived from this computer's host name and the full path of the running
// executable, both read afresh on every call, so a file edited by hand, damaged, or copied from
// another computer or installation folder fails verification. Nothing here logs or keeps state;
// every function may be called from any thread. Two writers of one path must be serialised by
// the caller.
#pragma once

#include <string>
#include <string_view>

#include "base/crypto.h"
#include "base/error.h"
#include "base/files.h"
#include "base/json.h"
#include "storage/json_record.h"

namespace storage {

// "файл изменён или повреждён (неверная подпись)": a well-formed envelope whose tag matches
// neither storage label. Compared by identity (err.Is(ErrBadSignature)).
extern const base::Error ErrBadSignature;
// "неверный формат файла": the data is not a usable version-1 envelope.
extern const base::Error ErrBadFormat;

// The envelope of every signed file, written with the keys in this order.
struct signedEnvelope {
  int V = 0;      // "v": always 1 when written; only 1 is accepted
  std::string P;  // "p": the record's JSON text in standard Base64 with padding
  std::string M;  // "m": HMAC-SHA-256 of the JSON text (not of its Base64) in hexadecimal
};
base::json::Value ToJSON(const signedEnvelope& env);
base::Status FromJSON(const base::json::Value& v, signedEnvelope& env);

// The salts of the signing key. Files are signed with the current label; the legacy label is
// still accepted on reading. Both must never change once released.
inline constexpr std::string_view kCurrentStorageLabel = "velmira storage signing key 2";
inline constexpr std::string_view kLegacyStorageLabel = "velmira storage signing key 1";
static_assert(kCurrentStorageLabel.size() == 29 && kLegacyStorageLabel.size() == 29);

// SHA-256 of "<host name>|<executable path>|<label>"; a fact that cannot be obtained is empty.
base::Digest signingKeyFromSalt(std::string_view label);
// The key of the current label.
base::Digest signingKey();

// Whether `tag` (hexadecimal, either case) is the HMAC of `payload` under the current or the
// legacy label. The comparison takes the same time wherever the bytes differ.
bool verifyHMAC(std::string_view payload, std::string_view tag);

// The envelope text for `payload` (a record's JSON text) signed with the current label.
std::string encodeSignedEnvelope(std::string_view payload);
// Writes the envelope of `payload` to `path` (directory created with 0755, file 0600). The file
// is replaced whole: readers see the old or the new content, never a mixture.
base::Status writeSignedPayload(const std::string& path, std::string_view payload);
// The verified payload of envelope text: its parse error when the text is not an envelope, else
// ErrBadFormat or ErrBadSignature when it is not a usable, correctly signed one.
base::Result<std::string> openEnvelope(std::string_view data);

// Serialises `value` (two-space indentation), signs it and writes it to `path`.
template <JSONRecord T>
base::Status WriteSignedJSON(const std::string& path, const T& value) {
  return writeSignedPayload(path, base::json::MarshalIndent(ToJSON(value)));
}

// Reads, verifies and decodes the file at `path` into `target`. A missing file gives the file
// system's error (err.Is(base::ErrNotExist)); text that is not an envelope gives its parse error;
// otherwise ErrBadFormat, ErrBadSignature or the payload's parse error. `target` changes only on
// success.
template <JSONRecord T>
base::Status ReadSignedJSON(const std::string& path, T& target) {
  auto data = base::ReadFile(path);
  if (!data) return base::Fail(data.error());
  auto payload = openEnvelope(*data);
  if (!payload) return base::Fail(payload.error());
  return decodeJSONRecord(*payload, target);
}

// The same for file contents already read, except that data which is not an envelope at all
// gives ErrBadFormat instead of a parse error.
template <JSONRecord T>
base::Status DecodeSignedBytes(std::string_view data, T& target) {
  auto payload = openEnvelope(data);
  if (!payload) {
    const base::Error& e = payload.error();
    return base::Fail(e.SameAs(ErrBadSignature) ? ErrBadSignature : ErrBadFormat);
  }
  return decodeJSONRecord(*payload, target);
}

}  // namespace storage
