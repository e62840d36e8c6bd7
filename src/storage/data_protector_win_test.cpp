// The data-protection API of the system (under Wine in the suite): what the stored access codes
// rely on.
#include <gtest/gtest.h>

#include "storage/data_protector.h"
#include "storage/stored_code.h"

namespace storage {
namespace {

const std::string kSecret = "Ж1к2Л3";

TEST(DpapiProtector, RoundTripsAndSealsAfreshEveryTime) {
  const DataProtector& dp = UserDataProtector();
  auto sealed = dp.Protect(kSecret);
  ASSERT_TRUE(sealed) << sealed.error().message();
  EXPECT_EQ(sealed->find(kSecret), std::string::npos);
  auto plain = dp.Unprotect(*sealed);
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(*plain, kSecret);

  auto again = dp.Protect(kSecret);
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *sealed);
  EXPECT_EQ(dp.Unprotect(*again).value_or("?"), kSecret);
  EXPECT_EQ(dp.Unprotect(*dp.Protect("")).value_or("?"), "");
}

TEST(DpapiProtector, ChangedOrForeignBlobsAreRefused) {
  const DataProtector& dp = UserDataProtector();
  std::string sealed = *dp.Protect(kSecret);
  ASSERT_GT(sealed.size(), 64u);
  auto flipped = [&](size_t at) {
    std::string s = sealed;
    s[at] = char(s[at] ^ 0x01);
    return s;
  };
  struct Case {
    const char* name;
    std::string blob;
  } cases[] = {
      {"last byte changed (the blob's MAC)", flipped(sealed.size() - 1)},
      {"a sealed byte changed", flipped(sealed.size() - 40)},
      {"cut short", sealed.substr(0, sealed.size() - 10)},
      {"not a blob at all", std::string(64, 'x')},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    auto r = dp.Unprotect(c.blob);
    EXPECT_FALSE(r) << c.name;
    if (!r) {
      EXPECT_EQ(r.error().message().rfind("CryptUnprotectData: error ", 0), 0u) << c.name;
    }
  }
  // The stored form reads such a value as empty: no code rather than a wrong one.
  EXPECT_EQ(unprotectStoredCode(*protectStoredCode(kSecret)), kSecret);
  std::string stored = *protectStoredCode(kSecret);
  stored[stored.size() - 6] = stored[stored.size() - 6] == 'A' ? 'B' : 'A';
  EXPECT_EQ(unprotectStoredCode(stored), "");
}

}  // namespace
}  // namespace storage
