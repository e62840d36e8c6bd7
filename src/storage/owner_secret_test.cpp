/*
 * Checks the owner secret against real files: its creation, file mode and re-reading, agreement
 * among concurrent first callers, and how a file that is not Base64 is handled differently from
 * one that does not unprotect.
 */
#include "storage/owner_secret.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/crypto.h"
#include "base/files.h"
#include "config/config.h"
#include "file_modes.h"
#include "storage/storage_test_support.h"

namespace storage {
namespace {

class OwnerSecretTest : public testing::StorageTest {};

TEST_F(OwnerSecretTest, MadeOnceProtectedBesideConfigAndReadBack) {
  std::string path = OwnerSecretPath();
  EXPECT_EQ(base::DirName(path), config::ConfigDir());
  EXPECT_FALSE(base::Exists(path));
  auto first = LoadOrCreateOwnerSecret();
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->size(), 32u);
  EXPECT_EQ(*base::PermissionBits(path), testsupport::ExpectedFileBits(0600));
  auto text = base::ReadFile(path);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find(*first), std::string::npos);
  // Neither the raw secret nor its Base64 appears in the file, which holds the Base64 of the
  // protected form.
  EXPECT_EQ(text->find(base::Base64Encode(*first)), std::string::npos);  // never in plain
  // The second call finds the file and returns the stored secret without creating another.
  EXPECT_EQ(LoadOrCreateOwnerSecret().value(), *first);
  // The program's other files are not touched.
  for (const std::string& other :
       {config::ConfigPath(), config::SettingsPath(), config::RecentPeersPath()}) {
    EXPECT_FALSE(base::Exists(other)) << other;
  }
}

TEST_F(OwnerSecretTest, ConcurrentFirstUsesAgree) {
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  for (auto& g : got) {
    // A failure leaves an empty string, which the size check below catches.
    threads.emplace_back([&g] { g = LoadOrCreateOwnerSecret().value_or(""); });
  }
  for (auto& t : threads) t.join();
  for (const auto& g : got) {
    EXPECT_EQ(g.size(), 32u);
    EXPECT_EQ(g, got[0]);
  }
}

TEST_F(OwnerSecretTest, ADamagedFileIsReplacedOneThatDoesNotUnprotectIsKept) {
  std::string path = OwnerSecretPath();
  ASSERT_TRUE(base::MkdirAll(base::DirName(path), 0755));
  // Text that does not decode as Base64 marks the file malformed, so it is renamed to .bad and a
  // new secret is made.
  ASSERT_TRUE(base::WriteFile(path, "not base64 at all!\n", 0600));
  auto fresh = LoadOrCreateOwnerSecret();
  ASSERT_TRUE(fresh) << fresh.error().message();
  EXPECT_EQ(*base::ReadFile(path + ".bad"), "not base64 at all!\n");

  // Sealed under another key: reported, and the file stays for the key to come back.
  std::string foreign = base::Base64Encode(std::string(60, 'x')) + "\n";
  ASSERT_TRUE(base::WriteFile(path, foreign, 0600));
  // Sixty bytes of 'x' decode cleanly but fail to unprotect. After about half a second of re-reads
  // (25 pauses of 20 ms), the error is returned and the file is kept.
  auto refused = LoadOrCreateOwnerSecret();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("owner secret"), std::string::npos);
  EXPECT_EQ(*base::ReadFile(path), foreign);
}

}  // namespace
}  // namespace storage
