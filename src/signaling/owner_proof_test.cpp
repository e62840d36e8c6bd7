/*
 * Checks that OwnerProof is the hex HMAC of the labelled, trimmed number, that it changes with the
 * number or the secret, and that it is empty without a secret.
 */
#include "signaling/owner_proof.h"

#include <gtest/gtest.h>

#include "base/crypto.h"

namespace signaling {
namespace {

TEST(OwnerProofTest, HMACOfTheLabelledNumber) {
  std::string secret(32, '\x07');
  std::string want = base::HexEncode(base::HmacSha256(secret, "velmira owner proof v1\n123456789"));
  EXPECT_EQ(OwnerProof(secret, "123456789"), want);
  // Whitespace around the number is trimmed before hashing, so it yields the same proof.
  EXPECT_EQ(OwnerProof(secret, " 123456789\n"), want);
  EXPECT_EQ(want.size(), 64u);
  EXPECT_NE(OwnerProof(secret, "123456780"), want);
  EXPECT_NE(OwnerProof(std::string(32, '\x08'), "123456789"), want);
  EXPECT_EQ(OwnerProof("", "123456789"), "");
}

}  // namespace
}  // namespace signaling
