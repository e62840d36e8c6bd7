/*
 * Checks the portable behaviour of files.h: bytes round-trip unchanged, size limits, ErrNotExist
 * and ErrExist wrapping, truncating and appending streams, rename replacement, folder creation and
 * removal, and the step order of ReplaceFileContent observed through the test hook.
 */
#include "base/files.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/files_test_support.h"

namespace base {
namespace {

// Bytes that a text-mode file would change: line ends, a lone CR, the old end-of-file mark, NUL.
const std::string kAwkwardBytes = std::string(
    "a\nb\r\nc\rd\x1A"
    "e\0f\xFF",
    11);

TEST_F(FilesTest, WrittenBytesReadBackUnchanged) {
  ASSERT_TRUE(MkdirAll(At("a/b"), 0755));
  std::string path = At("a/b/data.bin");
  ASSERT_TRUE(WriteFile(path, kAwkwardBytes, 0600));
  // ReadFile must return the bytes exactly, with no line-end or end-of-file translation.
  EXPECT_EQ(*ReadFile(path), kAwkwardBytes);
  ASSERT_TRUE(WriteFile(path, "x", 0644));  // truncates
  EXPECT_EQ(*ReadFile(path), "x");

  std::string fresh = At("fresh.bin");
  ASSERT_TRUE(WriteNewFile(fresh, kAwkwardBytes, 0644));
  EXPECT_EQ(*ReadFile(fresh), kAwkwardBytes);
  ASSERT_TRUE(ReplaceFileContent(path, path + ".tmp", kAwkwardBytes, 0600));
  EXPECT_EQ(*ReadFile(path), kAwkwardBytes);

  auto stream = OpenTruncated(At("stream.log"), 0644);
  ASSERT_TRUE(stream);
  std::fwrite(kAwkwardBytes.data(), 1, kAwkwardBytes.size(), *stream);
  std::fclose(*stream);
  EXPECT_EQ(*ReadFile(At("stream.log")), kAwkwardBytes);
}

TEST_F(FilesTest, ReadFileAtMostRefusesALongerFile) {
  std::string path = At("data.bin");
  ASSERT_TRUE(WriteFile(path, kAwkwardBytes, 0600));
  // A limit equal to the size passes because only size > max_bytes is refused; one byte less is
  // refused.
  EXPECT_EQ(*ReadFileAtMost(path, kAwkwardBytes.size()), kAwkwardBytes);
  auto longer = ReadFileAtMost(path, kAwkwardBytes.size() - 1);
  ASSERT_FALSE(longer);
  EXPECT_TRUE(longer.error().Is(ErrFileTooLarge));
  // A missing file fails at open with ENOENT before any size check, so it wraps ErrNotExist, not
  // ErrFileTooLarge.
  EXPECT_TRUE(ReadFileAtMost(At("none.bin"), 10).error().Is(ErrNotExist));
}

TEST_F(FilesTest, MissingFileIsNotExist) {
  auto r = ReadFile(At("none.json"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrNotExist));
  EXPECT_FALSE(Exists(At("none.json")));
  auto in_missing_dir = ReadFile(At("no/none.json"));
  ASSERT_FALSE(in_missing_dir);
  EXPECT_TRUE(in_missing_dir.error().Is(ErrNotExist));
}

TEST_F(FilesTest, OpenTruncatedEmptiesExistingFileAndStaysWritable) {
  std::string path = At("run.log");
  ASSERT_TRUE(WriteFile(path, "previous run\n", 0600));
  auto f = OpenTruncated(path, 0644);
  ASSERT_TRUE(f);
  // The file is empty as soon as it is opened, before anything is written.
  EXPECT_EQ(*ReadFile(path), "");
  std::fputs("line\n", *f);
  std::fflush(*f);
  // After fflush the line has left the stream's buffer and a separate read sees it while the
  // stream stays open.
  EXPECT_EQ(*ReadFile(path), "line\n");  // readable while it is open
  std::fclose(*f);

  auto missing_dir = OpenTruncated(At("no/x.log"), 0644);
  ASSERT_FALSE(missing_dir);
  EXPECT_TRUE(missing_dir.error().Is(ErrNotExist));
}

TEST_F(FilesTest, OpenAppendKeepsWhatIsThereAndWritesAtTheEnd) {
  std::string path = At("test.log");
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
  // f's position lies before the text g appended, yet "fourth" lands after "third" because append
  // mode moves every write to the current end.
  std::fputs("fourth\n", *f);
  std::fflush(*f);
  EXPECT_EQ(*ReadFile(path), "first run\nsecond run\nthird\nfourth\n");
  std::fclose(*f);
  std::fclose(*g);

  auto missing_dir = OpenAppend(At("no/x.log"), 0644);
  ASSERT_FALSE(missing_dir);
  EXPECT_TRUE(missing_dir.error().Is(ErrNotExist));
}

TEST_F(FilesTest, WriteNewFileNeverReplacesWhatExists) {
  std::string path = At("report.pdf");
  ASSERT_TRUE(WriteNewFile(path, "first", 0644));
  auto again = WriteNewFile(path, "second", 0644);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(ErrExist));
  EXPECT_EQ(*ReadFile(path), "first");

  ASSERT_TRUE(MkdirAll(At("folder"), 0755));
  // An exclusive create over a folder fails as well, and the folder stays.
  auto over_folder = WriteNewFile(At("folder"), "x", 0644);
  ASSERT_FALSE(over_folder);
  EXPECT_TRUE(Exists(At("folder")));
}

TEST_F(FilesTest, RenameReplacesTheTarget) {
  ASSERT_TRUE(WriteFile(At("new"), "new", 0600));
  ASSERT_TRUE(WriteFile(At("old"), "old", 0600));
  ASSERT_TRUE(Rename(At("new"), At("old")));
  EXPECT_EQ(*ReadFile(At("old")), "new");
  EXPECT_FALSE(Exists(At("new")));
  // The source is gone after the first rename, so the second fails with ENOENT and wraps
  // ErrNotExist.
  auto missing = Rename(At("new"), At("old"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrNotExist));
}

TEST_F(FilesTest, MkdirAllAndRemove) {
  ASSERT_TRUE(MkdirAll(At("x/y/z"), 0755));
  ASSERT_TRUE(MkdirAll(At("x/y/z"), 0755));  // already there
  ASSERT_TRUE(WriteFile(At("x/y/file"), "", 0644));
  // A regular file where a folder is wanted fails; the next call fails once the recursion reaches
  // that file.
  EXPECT_FALSE(MkdirAll(At("x/y/file"), 0755));  // a file in the way
  EXPECT_FALSE(MkdirAll(At("x/y/file/sub"), 0755));
  ASSERT_TRUE(Remove(At("x/y/file")));
  ASSERT_TRUE(Remove(At("x/y/z")));  // an empty folder
  EXPECT_FALSE(Exists(At("x/y/z")));
  auto gone = Remove(At("x/y/z"));
  ASSERT_FALSE(gone);
  // Remove reports unlink's ENOENT, hence ErrNotExist.
  EXPECT_TRUE(gone.error().Is(ErrNotExist));
}

// Before every step the target holds a whole text, the old one until the rename; the steps come
// in the order that makes the result last: the flushed temporary file, the rename, its flush.
TEST_F(FilesTest, ReplaceFileContentStepsKeepAWholeFileAtThePath) {
  std::string path = At("state.json");
  std::string temp = path + ".tmp";
  ASSERT_TRUE(WriteFile(path, "old", 0600));
  std::vector<std::string> steps;
  testing::SetFileStepHook([&](std::string_view step, const std::string& p) -> Status {
    steps.push_back(std::string(step) + " " + BaseName(p));
    // At the write and rename steps the path must still hold the old text; only at the sync step,
    // after the rename, does it hold the new one.
    EXPECT_EQ(ReadFile(path).value_or("<missing>"), step == "sync" ? "new" : "old") << step;
    return {};
  });
  auto st = ReplaceFileContent(path, temp, "new", 0600);
  // Cleared before the assertions so an early return leaves no hook behind for later tests.
  testing::SetFileStepHook(nullptr);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(steps, (std::vector<std::string>{"write state.json.tmp", "rename state.json",
                                             "sync state.json"}));
  EXPECT_EQ(*ReadFile(path), "new");
  EXPECT_FALSE(Exists(temp));

  // A failed step: the old text stays and the temporary file goes.
  testing::SetFileStepHook([](std::string_view step, const std::string&) -> Status {
    // Failing the rename step means the rename is never taken, so the old text stays and the
    // cleanup removes the flushed temporary file.
    if (step == "rename") return Fail("disk gone");
    return {};
  });
  st = ReplaceFileContent(path, temp, "newer", 0600);
  testing::SetFileStepHook(nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "disk gone");
  EXPECT_EQ(*ReadFile(path), "new");
  EXPECT_FALSE(Exists(temp));

  // A folder that does not exist: nothing is written anywhere.
  auto no_dir = ReplaceFileContent(At("no/state.json"), At("no/state.json.tmp"), "x", 0600);
  ASSERT_FALSE(no_dir);
  EXPECT_TRUE(no_dir.error().Is(ErrNotExist));
}

}  // namespace
}  // namespace base
