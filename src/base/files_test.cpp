#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace base {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("velmira_files_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(FilesTest, WriteCreatesWithPermissionsAndReadsBack) {
  ::umask(022);
  ASSERT_TRUE(MkdirAll((dir_ / "a" / "b").string(), 0755));
  std::string path = (dir_ / "a" / "b" / "secret.json").string();
  ASSERT_TRUE(WriteFile(path, "hello", 0600));
  EXPECT_EQ(*PermissionBits(path), 0600u);
  EXPECT_EQ(*PermissionBits((dir_ / "a").string()), 0755u);
  EXPECT_EQ(*ReadFile(path), "hello");
  ASSERT_TRUE(WriteFile(path, "x", 0644));  // truncates, keeps the bits of the existing file
  EXPECT_EQ(*ReadFile(path), "x");
  EXPECT_EQ(*PermissionBits(path), 0600u);
}

TEST_F(FilesTest, MissingFileIsNotExist) {
  auto r = ReadFile((dir_ / "none.json").string());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrNotExist));
  EXPECT_FALSE(Exists((dir_ / "none.json").string()));
}

TEST_F(FilesTest, OpenTruncatedEmptiesExistingFileAndStaysWritable) {
  ::umask(022);
  ASSERT_TRUE(MkdirAll(dir_.string(), 0755));
  std::string path = (dir_ / "run.log").string();
  ASSERT_TRUE(WriteFile(path, "previous run\n", 0600));
  auto f = OpenTruncated(path, 0644);
  ASSERT_TRUE(f);
  EXPECT_EQ(*ReadFile(path), "");
  std::fputs("line\n", *f);
  std::fflush(*f);
  EXPECT_EQ(*ReadFile(path), "line\n");
  std::fclose(*f);

  std::string fresh = (dir_ / "fresh.log").string();
  auto g = OpenTruncated(fresh, 0644);
  ASSERT_TRUE(g);
  std::fclose(*g);
  EXPECT_EQ(*PermissionBits(fresh), 0644u);

  auto missing_dir = OpenTruncated((dir_ / "no" / "x.log").string(), 0644);
  ASSERT_FALSE(missing_dir);
  EXPECT_TRUE(missing_dir.error().Is(ErrNotExist));
}

TEST_F(FilesTest, OpenAppendKeepsWhatIsThereAndWritesAtTheEnd) {
  ::umask(022);
  ASSERT_TRUE(MkdirAll(dir_.string(), 0755));
  std::string path = (dir_ / "test.log").string();
  ASSERT_TRUE(WriteFile(path, "first run\n", 0600));
  auto f = OpenAppend(path, 0644);
  ASSERT_TRUE(f);
  std::fputs("second run\n", *f);
  std::fflush(*f);
  EXPECT_EQ(*ReadFile(path), "first run\nsecond run\n");
  // Another writer appending meanwhile is not overwritten.
  auto g = OpenAppend(path, 0644);
  ASSERT_TRUE(g);
  std::fputs("third\n", *g);
  std::fflush(*g);
  std::fputs("fourth\n", *f);
  std::fflush(*f);
  EXPECT_EQ(*ReadFile(path), "first run\nsecond run\nthird\nfourth\n");
  std::fclose(*f);
  std::fclose(*g);
  EXPECT_EQ(*PermissionBits(path), 0600u);  // an existing file keeps its bits

  std::string fresh = (dir_ / "fresh.log").string();
  auto h = OpenAppend(fresh, 0644);
  ASSERT_TRUE(h);
  std::fclose(*h);
  EXPECT_EQ(*PermissionBits(fresh), 0644u);

  auto missing_dir = OpenAppend((dir_ / "no" / "x.log").string(), 0644);
  ASSERT_FALSE(missing_dir);
  EXPECT_TRUE(missing_dir.error().Is(ErrNotExist));
}

TEST_F(FilesTest, WriteNewFileNeverReplacesWhatExists) {
  ::umask(022);
  ASSERT_TRUE(MkdirAll(dir_.string(), 0755));
  std::string path = (dir_ / "report.pdf").string();
  ASSERT_TRUE(WriteNewFile(path, "first", 0644));
  EXPECT_EQ(*PermissionBits(path), 0644u);

  auto again = WriteNewFile(path, "second", 0644);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(ErrExist));
  EXPECT_EQ(*ReadFile(path), "first");

  // A dangling link is refused too: the write must not land at the link's target.
  std::string target = (dir_ / "elsewhere").string();
  std::string link = (dir_ / "link").string();
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  auto via_link = WriteNewFile(link, "x", 0644);
  ASSERT_FALSE(via_link);
  EXPECT_TRUE(via_link.error().Is(ErrExist));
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
