/*
 * Builds a self-signed certificate for tests from a fresh P-256 key and returns it as PEM text,
 * DER bytes and a SHA-256 pin. MakeSelfSignedCert sets every field, adds subjectAltName through
 * AddSubjectAltNames, signs last, then serialises through ToPEM and i2d_X509. Each checked OpenSSL
 * failure goes through Check, which throws std::runtime_error.
 */
#include "test_cert.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

#include "base/crypto.h"

namespace testsupport {
namespace {

// A unique_ptr whose deleter is the free function itself as a compile-time constant, so each
// OpenSSL object is released on every exit path, including when Check throws.
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, std::integral_constant<decltype(Free), Free>>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// The string is copied out before the BIO is freed, because data points into the BIO's own buffer.
std::string ToPEM(int (*write)(BIO*, void*), void* object) {
  Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
  Check(write(bio.get(), object) == 1, "PEM");
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, size_t(n));
}

void AddSubjectAltNames(X509* cert, const TestCertOptions& options) {
  std::string names;
  for (const auto& d : options.dns_names) names += (names.empty() ? "" : ",") + ("DNS:" + d);
  for (const auto& ip : options.ip_addresses) names += (names.empty() ? "" : ",") + ("IP:" + ip);
  if (names.empty()) return;
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  Owned<X509_EXTENSION, X509_EXTENSION_free> ext(
      X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, names.c_str()));
  Check(ext != nullptr && X509_add_ext(cert, ext.get(), -1) == 1, "subjectAltName");
}

}  // namespace

TestCert MakeSelfSignedCert(const TestCertOptions& options) {
  Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "key");
  Owned<X509, X509_free> cert(X509_new());
  X509_set_version(cert.get(), 2);
  uint64_t serial = 0;
  Check(base::RandomBytes(&serial, sizeof serial).has_value(), "serial");
  // Halving keeps the random value below 2^63, so the serial stays a positive 63-bit number.
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), serial >> 1);
  // The offsets are from now, so the defaults of -1 and 720 hours give a window from an hour ago
  // to thirty days ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()),
                  long(std::chrono::duration_cast<std::chrono::seconds>(options.not_before).count()));
  X509_gmtime_adj(X509_getm_notAfter(cert.get()),
                  long(std::chrono::duration_cast<std::chrono::seconds>(options.not_after).count()));
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(options.common_name.c_str()), -1,
                             -1, 0);
  X509_set_issuer_name(cert.get(), name);
  AddSubjectAltNames(cert.get(), options);
  X509_set_pubkey(cert.get(), key.get());
  // Signing comes after every field and extension, since later changes would not be covered by the
  // signature.
  Check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

  TestCert out;
  out.cert_pem = ToPEM([](BIO* b, void* x) { return PEM_write_bio_X509(b, static_cast<X509*>(x)); },
                       cert.get());
  out.key_pem = ToPEM(
      [](BIO* b, void* k) {
        return PEM_write_bio_PrivateKey(b, static_cast<EVP_PKEY*>(k), nullptr, nullptr, 0, nullptr,
                                        nullptr);
      },
      key.get());
  // The first call, with no output, only returns the length; the second writes into the sized
  // buffer.
  int n = i2d_X509(cert.get(), nullptr);
  out.der.resize(size_t(n));
  auto* p = reinterpret_cast<unsigned char*>(out.der.data());
  i2d_X509(cert.get(), &p);
  out.pin_hex = base::HexEncode(base::Sha256(out.der));
  return out;
}

}  // namespace testsupport
