#include "storage/stored_code.h"

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/files.h"
#include "config/config.h"
#include "storage/data_protector.h"
#include "storage/program_settings.h"
#include "storage/recent.h"
#include "storage/signed_json.h"
#include "storage/storage_test_support.h"

namespace storage {
namespace {

const std::string kCode = "Ж1к2Л3";

class StoredCodeTest : public testing::StorageTest {};

TEST_F(StoredCodeTest, ProtectedFormRoundTrips) {
  auto stored = protectStoredCode(kCode);
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(stored->find(kCode), std::string::npos);
  EXPECT_TRUE(base::Base64Decode(*stored)) << *stored;
  EXPECT_EQ(unprotectStoredCode(*stored), kCode);
  EXPECT_EQ(*protectStoredCode(""), "");
  EXPECT_EQ(unprotectStoredCode(""), "");
}

TEST_F(StoredCodeTest, ReadingStoredValues) {
  std::string other = ProtectedForAnotherUser(kCode);
  struct Case {
    const char* name;
    std::string stored;
    std::string want;
  } cases[] = {
      {"plain well-formed code", kCode, kCode},
      {"plain code with spaces is taken as it is", " Ж12345 ", " Ж12345 "},
      {"plain malformed code", "привет", ""},
      {"not Base64", "%%%%", ""},
      {"Base64 of something unprotected", base::Base64Encode("Ж12345"), ""},
      {"protected under another key", other, ""},
  };
  ASSERT_TRUE(protectStoredCode("x"));  // this user has a key too
  for (const auto& c : cases) EXPECT_EQ(unprotectStoredCode(c.stored), c.want) << c.name;
}

// Neither file the program writes, nor the key folder, ever holds a code's text: not in the
// bytes on disk and not in the decoded payloads either.
TEST_F(StoredCodeTest, NoFileHoldsACodeInPlain) {
  const std::string host_code = "Х7ё8Щ9";
  const std::string peer_code = "Ю1Ю2Ю3";
  const std::string legacy_code = "Ф0ф0Ф0";

  ProgramSettings s = DefaultProgramSettings();
  s.HostAccessCode = host_code;
  ASSERT_TRUE(SaveProgramSettings(&s));
  EXPECT_EQ(s.HostAccessCode, host_code);  // the caller keeps the plain code

  std::string recent = config::RecentPeersPath();
  // An older unsigned file with a plain code is rewritten signed on the first load.
  ASSERT_TRUE(base::WriteFile(
      recent, R"({"items":[{"id":"222","accessCode":")" + legacy_code + R"("}]})", 0600));
  ASSERT_TRUE(AddIDWithAccessCode(recent, "111", peer_code));
  ASSERT_TRUE(SetAlias(recent, "222", "дача"));

  std::vector<std::string> files = testing::FilesBelow(dir().path());
  ASSERT_GE(files.size(), 2u);  // settings, recent list (and on Linux the key)
  for (const std::string& f : files) {
    std::string bytes = *base::ReadFile(f);
    std::string payload = testing::PayloadOf(f);
    for (const std::string& code : {host_code, peer_code, legacy_code}) {
      EXPECT_EQ(bytes.find(code), std::string::npos) << f << " holds " << code;
      EXPECT_EQ(payload.find(code), std::string::npos) << f << " payload holds " << code;
    }
  }
  EXPECT_NE(testing::PayloadOf(config::SettingsPath()).find("hostAccessCode"), std::string::npos);
  EXPECT_NE(testing::PayloadOf(recent).find("accessCode"), std::string::npos);

  // And every code still reads back.
  EXPECT_EQ(LoadProgramSettings()->HostAccessCode, host_code);
  EXPECT_EQ(AccessCodeForPeer(recent, "111"), peer_code);
  EXPECT_EQ(AccessCodeForPeer(recent, "222"), legacy_code);
}

}  // namespace
}  // namespace storage
