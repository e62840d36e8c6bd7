/*
 * Tests the pin parser and the leaf check. Blank pins mean no pinning, and pins in either case
 * with whitespace around them parse to the same digest. A wrong length, separators, inner spaces
 * or non-hex text are rejected with one message. The check accepts a chain whose first entry
 * hashes to the pin, whatever follows, and otherwise reports one of the two sentinel errors.
 */
#include "signaling/tls_pin.h"

#include <gtest/gtest.h>

namespace signaling {
namespace {

const std::string kDer = "not really DER, but the check only hashes the bytes";
// Must equal the message TLSConfigForCertPin formats, with 64 filled in.
const char* kMalformed =
    "signalingTlsPinSha256: ожидается 64 hex-символов (SHA256 от DER leaf-сертификата)";

TEST(TLSConfigForCertPin, EmptyMeansNoPin) {
  for (const char* pin : {"", "  ", "\t\n"}) {
    auto cfg = TLSConfigForCertPin(pin);
    ASSERT_TRUE(cfg) << pin;
    EXPECT_EQ(*cfg, nullptr);
  }
}

TEST(TLSConfigForCertPin, AcceptsEitherCaseWithSurroundingSpace) {
  std::string lower = base::HexEncode(base::Sha256(kDer));
  std::string upper = lower;
  // The cast to unsigned char keeps toupper away from negative values, where its behaviour is
  // undefined.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& pin : {lower, "  " + upper + "\n"}) {
    auto cfg = TLSConfigForCertPin(pin);
    ASSERT_TRUE(cfg) << pin;
    ASSERT_NE(*cfg, nullptr);
    EXPECT_EQ((*cfg)->pin(), base::Sha256(kDer));
  }
}

TEST(TLSConfigForCertPin, MalformedPins) {
  std::string good = base::HexEncode(base::Sha256(kDer));
  std::string colons;
  // Joins byte pairs with colons; a pin beginning "abcd" becomes "ab:cd" and so on.
  for (size_t i = 0; i < good.size(); i += 2) colons += (i ? ":" : "") + good.substr(i, 2);
  const std::string cases[] = {
      good.substr(0, 62),                          // 31 bytes
      good + "00",                                 // 33 bytes
      good.substr(0, 63),                          // odd length
      colons,                                      // separators
      "g" + good.substr(1),                        // not hexadecimal
      good.substr(0, 32) + " " + good.substr(32),  // space inside
  };
  for (const std::string& pin : cases) {
    auto cfg = TLSConfigForCertPin(pin);
    ASSERT_FALSE(cfg) << pin;
    EXPECT_EQ(cfg.error().message(), kMalformed) << pin;
  }
}

TEST(TLSConfig, ComparesTheLeafDigest) {
  TLSConfig cfg(base::Sha256(kDer));
  EXPECT_TRUE(cfg.VerifyServerCertificates({kDer}));
  EXPECT_TRUE(cfg.VerifyServerCertificates({kDer, "the issuer is not looked at"}));

  // A single extra byte changes the digest, so the pin no longer matches.
  auto other = cfg.VerifyServerCertificates({kDer + "x"});
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().Is(ErrPinMismatch));
  EXPECT_EQ(other.error().message(), "несовпадение отпечатка TLS (pin)");

  // Only the leaf counts, even when the pinned certificate comes later in the chain.
  EXPECT_FALSE(cfg.VerifyServerCertificates({"leaf", kDer}));

  auto none = cfg.VerifyServerCertificates({});
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(ErrNoServerCertificate));
  EXPECT_EQ(none.error().message(), "нет сертификата сервера");
}

}  // namespace
}  // namespace signaling
