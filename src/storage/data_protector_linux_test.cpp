/*
 * Exercises the Linux protector against real files: creating the key with its place and
 * permissions, sealing and opening, refusing changed values and foreign keys, damaged key files,
 * and several processes racing to make the first key. The tests steer the key's folder through
 * HOME and XDG_CONFIG_HOME, under the fixture's dir() and KeyPath().
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/files.h"
#include "storage/data_protector.h"
#include "storage/storage_test_support.h"

namespace storage {
namespace {

const std::string kSecret = "Ж1к2Л3";

class DataProtectorTest : public testing::StorageTest {};

TEST_F(DataProtectorTest, RoundTripCreatesAPrivateKeyOnFirstUse) {
  const DataProtector& dp = UserDataProtector();
  EXPECT_FALSE(base::Exists(KeyPath()));
  auto sealed = dp.Protect(kSecret);
  ASSERT_TRUE(sealed) << sealed.error().message();
  EXPECT_EQ(sealed->find(kSecret), std::string::npos);
  // Seal adds 1 format byte, a 12-byte nonce and a 16-byte tag, so the 9-byte UTF-8 secret seals
  // to 38 bytes, which is above this bound.
  EXPECT_GE(sealed->size(), kSecret.size() + 28);

  auto key = base::ReadFile(KeyPath());
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 32u);
  EXPECT_EQ(*base::PermissionBits(KeyPath()), 0600u);
  EXPECT_EQ(*base::PermissionBits(base::DirName(KeyPath())), 0700u);

  auto plain = dp.Unprotect(*sealed);
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(*plain, kSecret);

  // A fresh nonce every time, under the same key.
  auto again = dp.Protect(kSecret);
  ASSERT_TRUE(again);
  // Each Seal draws a new random nonce, so equal inputs seal differently. The unchanged key file
  // shows that the second Protect read the key rather than making one.
  EXPECT_NE(*again, *sealed);
  EXPECT_EQ(*base::ReadFile(KeyPath()), *key);
  EXPECT_EQ(*dp.Unprotect(*again), kSecret);
  // An empty value seals to exactly 29 bytes, the smallest size Open accepts.
  EXPECT_EQ(*dp.Unprotect(*dp.Protect("")), "");
}

TEST_F(DataProtectorTest, KeyFolderFollowsTheConfigurationDirectory) {
  struct Case {
    const char* name;
    std::optional<std::string> xdg;
    std::string want_key;
  } cases[] = {
      {"XDG_CONFIG_HOME", dir().File("cfg"), dir().File("cfg/velmira/data-protection.key")},
      {"unset", std::nullopt, dir().File("home/.config/velmira/data-protection.key")},
      {"relative is ignored", std::string("relative/cfg"),
       dir().File("home/.config/velmira/data-protection.key")},
  };
  const char* old_home = getenv("HOME");
  std::string saved_home = old_home ? old_home : "";
  // The unset and relative cases expect the key under dir()/home/.config, so HOME points there
  // during the loop and is put back after it.
  setenv("HOME", dir().File("home").c_str(), 1);
  for (const auto& c : cases) {
    if (c.xdg) {
      setenv("XDG_CONFIG_HOME", c.xdg->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    (void)base::Remove(c.want_key);
    // Two cases share one key path, so the key was removed just before and this Protect must
    // create it again. Its existence then shows which folder was chosen.
    auto sealed = UserDataProtector().Protect(kSecret);
    ASSERT_TRUE(sealed) << c.name << ": " << sealed.error().message();
    EXPECT_TRUE(base::Exists(c.want_key)) << c.name;
  }
  setenv("HOME", saved_home.c_str(), 1);
}

TEST_F(DataProtectorTest, AnotherKeyCannotUnprotect) {
  auto sealed = UserDataProtector().Protect(kSecret);
  ASSERT_TRUE(sealed);

  // Another user: another configuration folder. Without a key there, reading creates none.
  setenv("XDG_CONFIG_HOME", dir().File("other-user").c_str(), 1);
  EXPECT_FALSE(UserDataProtector().Unprotect(*sealed));
  EXPECT_FALSE(base::Exists(dir().File("other-user/velmira/data-protection.key")));
  // With a key of its own, still nothing.
  ASSERT_TRUE(UserDataProtector().Protect("x"));
  // Protect made a fresh random key in that folder, and the GCM tag computed under it does not
  // match the one in the value.
  EXPECT_FALSE(UserDataProtector().Unprotect(*sealed));
}

TEST_F(DataProtectorTest, ChangedOrShortValuesFail) {
  auto sealed = UserDataProtector().Protect(kSecret);
  ASSERT_TRUE(sealed);
  // Byte 0 fails the format check. Every other byte, the nonce included, is covered by the GCM
  // tag, and byte 0 is also authenticated data.
  for (size_t i = 0; i < sealed->size(); ++i) {
    std::string changed = *sealed;
    changed[i] = char(changed[i] ^ 0x01);
    EXPECT_FALSE(UserDataProtector().Unprotect(changed)) << "byte " << i;
  }
  // Lengths below 29 fail the size check. Longer prefixes shift which bytes are read as the tag,
  // so authentication fails; for the 38-byte value that means lengths 29 to 37.
  for (size_t n = 0; n < sealed->size(); ++n) {
    EXPECT_FALSE(UserDataProtector().Unprotect(sealed->substr(0, n))) << "length " << n;
  }
}

TEST_F(DataProtectorTest, DamagedKeyFileGivesErrorsAndIsKept) {
  auto before = UserDataProtector().Protect(kSecret);
  ASSERT_TRUE(before);
  for (std::string damaged : {std::string("short"), std::string(), std::string(33, 'k')}) {
    ASSERT_TRUE(base::WriteFile(KeyPath(), damaged, 0600));
    auto sealed = UserDataProtector().Protect(kSecret);
    // ReadKey's size error is not ErrNotExist, so UserKey returns it instead of creating a key,
    // and the file stays as written. The sizes 5, 0 and 33 all miss the required 32.
    ASSERT_FALSE(sealed);
    EXPECT_NE(sealed.error().message().find("damaged"), std::string::npos)
        << sealed.error().message();
    EXPECT_FALSE(UserDataProtector().Unprotect(*before));
    EXPECT_EQ(*base::ReadFile(KeyPath()), damaged);
  }
}

TEST_F(DataProtectorTest, UnusableKeyFolderGivesAnError) {
  setenv("XDG_CONFIG_HOME", dir().File("blocked").c_str(), 1);
  // A regular file stands where the key's folder must go, so no key can be read or created beneath
  // it.
  ASSERT_TRUE(base::WriteFile(dir().File("blocked"), "not a folder", 0600));
  EXPECT_FALSE(UserDataProtector().Protect(kSecret));
}

// Several processes that protect their first value at the same moment must end with one key.
TEST_F(DataProtectorTest, ProcessesStartingTogetherShareOneKey) {
  constexpr int kChildren = 8;
  // Children block on reading the gate until every write end is closed. Each child closes its own
  // copy, so the parent's close releases them all at once.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> pids;
  std::vector<int> results;
  for (int i = 0; i < kChildren; ++i) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(gate[1]);
      close(out[0]);
      char c;
      (void)!read(gate[0], &c, 1);  // returns when the parent closes the gate
      auto sealed = UserDataProtector().Protect(kSecret);
      if (sealed) (void)!write(out[1], sealed->data(), sealed->size());
      // _exit skips atexit handlers and static destructors, which the forked copy of the test
      // process must not run.
      _exit(sealed ? 0 : 1);
    }
    // Closing the parent's write end lets the read loop below see end-of-file once the child
    // exits.
    close(out[1]);
    pids.push_back(pid);
    results.push_back(out[0]);
  }
  close(gate[0]);
  close(gate[1]);
  for (size_t i = 0; i < pids.size(); ++i) {
    std::string sealed;
    char buf[256];
    for (ssize_t n; (n = read(results[i], buf, sizeof buf)) > 0;) sealed.append(buf, size_t(n));
    close(results[i]);
    int status = 0;
    ASSERT_EQ(waitpid(pids[i], &status, 0), pids[i]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << i;
    // Each child's value opens under the one key on disk, showing that all of them sealed under
    // the same published key.
    auto plain = UserDataProtector().Unprotect(sealed);
    ASSERT_TRUE(plain) << "child " << i << ": " << plain.error().message();
    EXPECT_EQ(*plain, kSecret);
  }
  // Only the key itself is left in its folder.
  EXPECT_EQ(testing::FilesBelow(base::DirName(KeyPath())), std::vector<std::string>{KeyPath()});
}

}  // namespace
}  // namespace storage
