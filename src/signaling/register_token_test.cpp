/*
 * Pins RegisterToken to known digests. Checks that whitespace around either input is ignored, that
 * a blank secret gives no token, and that changing either input changes the token.
 */
#include "signaling/register_token.h"

#include <gtest/gtest.h>

namespace signaling {
namespace {

TEST(RegisterToken, HmacOfTheTrimmedValues) {
  // A fixed expected value, so any change to the key, the message or the hex encoding fails here.
  const std::string want = "e9f1f91535398c73105b095ee2be45fa6a26fd4ee56f17b1410ce2145850df42";
  EXPECT_EQ(RegisterToken("123456789", "secret"), want);
  EXPECT_EQ(RegisterToken("  123456789\n", "\tsecret  "), want);
  // The key and the number are taken as UTF-8 bytes.
  EXPECT_EQ(RegisterToken("000000042", "s3crеt"),
            "f90a6892f1afd49bca377859c96c02e63b7c8f1ecc05aa9a6323d031efd3c0bf");
}

TEST(RegisterToken, EmptySecretGivesNoToken) {
  EXPECT_EQ(RegisterToken("123456789", ""), "");
  EXPECT_EQ(RegisterToken("123456789", " \t\n"), "");
}

TEST(RegisterToken, DependsOnNumberAndSecret) {
  std::string a = RegisterToken("123456789", "secret");
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, RegisterToken("123456788", "secret"));
  EXPECT_NE(a, RegisterToken("123456789", "Secret"));
}

}  // namespace
}  // namespace signaling
