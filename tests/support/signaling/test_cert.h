// Certificates made on the spot for TLS tests (OpenSSL API; P-256 keys, SHA-256 signatures).
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

struct TestCert {
  std::string cert_pem;
  std::string key_pem;
  std::string der;      // the certificate's DER encoding
  std::string pin_hex;  // SHA-256 of `der`, lower-case hex
};

struct TestCertOptions {
  std::string common_name = "localhost";
  std::vector<std::string> dns_names = {"localhost"};
  std::vector<std::string> ip_addresses;  // e.g. "127.0.0.1"
  // Validity relative to now.
  std::chrono::hours not_before{-1};
  std::chrono::hours not_after{24 * 30};
};

// A self-signed certificate with a fresh key.
TestCert MakeSelfSignedCert(const TestCertOptions& options = {});

}  // namespace testsupport
