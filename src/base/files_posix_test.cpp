/*
 * Checks POSIX-only behaviour: permission bits on new and existing files and streams, a size
 * refusal that must come before any read, and an exclusive create that does not follow a dangling
 * link.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/files_test_support.h"

namespace base {
namespace {

TEST_F(FilesTest, NewFilesGetTheirBitsAndExistingOnesKeepThem) {
  ::umask(022);
  ASSERT_TRUE(MkdirAll(At("a/b"), 0755));
  std::string path = At("a/b/secret.json");
  ASSERT_TRUE(WriteFile(path, "hello", 0600));
  EXPECT_EQ(*PermissionBits(path), 0600u);
  EXPECT_EQ(*PermissionBits(At("a")), 0755u);
  ASSERT_TRUE(WriteFile(path, "x", 0644));
  // Rewriting with 0644 keeps 0600, since perm applies only when the file is created.
  EXPECT_EQ(*PermissionBits(path), 0600u);

  // Both stream openers must apply perm to a new file and leave the bits of an existing, chmod-ed
  // one alone.
  for (auto open : {&OpenTruncated, &OpenAppend}) {
    std::string log = At("fresh.log");
    auto f = open(log, 0644);
    ASSERT_TRUE(f);
    std::fclose(*f);
    EXPECT_EQ(*PermissionBits(log), 0644u);
    ASSERT_TRUE(Chmod(log, 0600));
    f = open(log, 0644);
    ASSERT_TRUE(f);
    std::fclose(*f);
    EXPECT_EQ(*PermissionBits(log), 0600u);
    ASSERT_TRUE(Remove(log));
  }

  ASSERT_TRUE(WriteNewFile(At("new.pdf"), "x", 0644));
  EXPECT_EQ(*PermissionBits(At("new.pdf")), 0644u);
  ASSERT_TRUE(ReplaceFileContent(At("replaced"), At("replaced.tmp"), "x", 0600));
  EXPECT_EQ(*PermissionBits(At("replaced")), 0600u);
}

TEST_F(FilesTest, ReadFileAtMostLooksAtTheSizeBeforeReading) {
  // A sparse file of 8 GiB: reading it would fill memory, so the refusal must come first.
  std::string path = At("huge.bin");
  ASSERT_TRUE(WriteFile(path, "", 0600));
  // truncate makes the 8 GiB file sparse, so it costs little disk; the 64 MiB limit is far below
  // its reported size.
  ASSERT_EQ(::truncate(path.c_str(), off_t(8) << 30), 0);
  auto r = ReadFileAtMost(path, 64 << 20);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrFileTooLarge));
}

TEST_F(FilesTest, WriteNewFileRefusesADanglingLink) {
  // The write must not land at the link's target.
  std::string target = At("elsewhere");
  std::string link = At("link");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  auto via_link = WriteNewFile(link, "x", 0644);
  ASSERT_FALSE(via_link);
  EXPECT_TRUE(via_link.error().Is(ErrExist));
  // The target was not created, so open did not follow the link.
  EXPECT_FALSE(Exists(target));
}

TEST(PathHelpers, DirBaseJoin) {
  EXPECT_EQ(DirName("/a/b/c.json"), "/a/b");
  EXPECT_EQ(DirName("c.json"), ".");
  EXPECT_EQ(BaseName("/a/b/c.json"), "c.json");
  EXPECT_EQ(JoinPath("/a/b", "c.json"), "/a/b/c.json");
  EXPECT_EQ(JoinPath(".", "c.json"), "c.json");
}

}  // namespace
}  // namespace base
