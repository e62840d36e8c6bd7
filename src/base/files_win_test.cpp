// What only the Windows file layer has to get right: UTF-8 paths reaching the system as UTF-16
// (not through the ANSI code page), its path forms, and read-only files.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "base/files.h"
#include "base/files_test_support.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "base/winapi.h"

namespace base {
namespace {

// The names in `dir` as the system itself lists them.
std::vector<std::wstring> ListedNames(const std::string& dir) {
  // Lists the folder through FindFirstFileW with "\*", so names come back in UTF-16 exactly as
  // stored; "." and ".." are skipped, and a folder that cannot be listed gives an empty list.
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW((*WidenUTF8(dir) + L"\\*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(h, &data));
  FindClose(h);
  return names;
}

// The Cyrillic letters and "№" must survive every step: creation, listing, reading, path
// splitting, replacement and rename.
TEST_F(FilesTest, CyrillicNamesReachTheSystemUnchanged) {
  std::string downloads = At("Загрузки");
  ASSERT_TRUE(MkdirAll(downloads, 0755));
  std::string file = JoinPath(downloads, "отчёт №1.txt");
  ASSERT_TRUE(WriteNewFile(file, "данные", 0644));
  // The fixture folder is new, so the folder made above is its only entry.
  EXPECT_EQ(ListedNames(dir()), std::vector<std::wstring>{L"Загрузки"});
  EXPECT_EQ(ListedNames(downloads), std::vector<std::wstring>{L"отчёт №1.txt"});
  EXPECT_EQ(*ReadFile(file), "данные");
  EXPECT_TRUE(Exists(file));
  EXPECT_EQ(BaseName(file), "отчёт №1.txt");
  EXPECT_EQ(DirName(file), downloads);

  ASSERT_TRUE(ReplaceFileContent(file, file + ".tmp", "новые данные", 0644));
  EXPECT_EQ(*ReadFile(file), "новые данные");
  ASSERT_TRUE(Rename(file, JoinPath(downloads, "ещё.txt")));
  // Only the renamed file is listed: neither the old name nor the ".tmp" file of the replacement
  // remains.
  EXPECT_EQ(ListedNames(downloads), std::vector<std::wstring>{L"ещё.txt"});
}

TEST_F(FilesTest, PathsThatAreNotUTF8AreRefused) {
  // Bytes FF FE are not UTF-8, and the second path holds a NUL. Both must fail as ErrInvalid and
  // leave nothing behind, which the empty listing afterwards confirms.
  for (std::string bad : {At("\xFF\xFE.txt"), At(std::string("a\0b", 3))}) {
    auto r = WriteFile(bad, "x", 0644);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(ErrInvalid)) << r.error().message();
    EXPECT_FALSE(Exists(bad));
  }
  EXPECT_TRUE(ListedNames(dir()).empty());
}

TEST_F(FilesTest, ErrorsNameTheOperationAndThePath) {
  std::string missing = At("нет/файла.txt");
  auto r = ReadFile(missing);
  ASSERT_FALSE(r);
  // rfind at position 0 tests that the message starts with "open <path>: ". The missing parent
  // folder must still map to ErrNotExist.
  EXPECT_EQ(r.error().message().rfind("open " + missing + ": ", 0), 0u) << r.error().message();
  EXPECT_TRUE(r.error().Is(ErrNotExist));
}

TEST_F(FilesTest, PermissionWithoutOwnerWriteMakesTheFileReadOnly) {
  std::string path = At("readonly.txt");
  // Without the owner write bit the file gets the read-only attribute, which reads back as 0444.
  ASSERT_TRUE(WriteFile(path, "x", 0444));
  EXPECT_EQ(*PermissionBits(path), 0444u);
  ASSERT_TRUE(Chmod(path, 0600));
  // Only the read-only flag is kept, so any writable file reads back as 0666.
  EXPECT_EQ(*PermissionBits(path), 0666u);
  ASSERT_TRUE(WriteFile(path, "y", 0644));
  EXPECT_EQ(*ReadFile(path), "y");
  // A folder adds the search bits: 0666 | 0111 = 0777.
  EXPECT_EQ(*PermissionBits(dir()), 0777u);
}

TEST(PathHelpers, WindowsForms) {
  EXPECT_EQ(DirName("C:\\Program Files\\Вельмира\\velmira.exe"), "C:\\Program Files\\Вельмира");
  EXPECT_EQ(BaseName("C:\\Program Files\\Вельмира\\velmira.exe"), "velmira.exe");
  EXPECT_EQ(JoinPath("C:\\Users\\Иван", "Downloads"), "C:\\Users\\Иван\\Downloads");
  EXPECT_EQ(JoinPath("C:/Users/Иван", "Downloads"), "C:\\Users\\Иван\\Downloads");
  EXPECT_EQ(JoinPath(".", "config.json"), "config.json");
  EXPECT_EQ(DirName("config.json"), ".");
  EXPECT_EQ(BaseName("D:/a/b.json"), "b.json");
  EXPECT_EQ(DirName("C:\\velmira.exe"), "C:\\");
  EXPECT_EQ(BaseName("C:\\"), "");
  // ".." removes the element before it, and above a drive root it is dropped, so "C:\.." joined
  // with "c" gives "C:\c".
  EXPECT_EQ(JoinPath("C:\\a\\..\\b", "c"), "C:\\b\\c");
  EXPECT_EQ(JoinPath("C:\\..", "c"), "C:\\c");
  EXPECT_EQ(JoinPath("\\\\server\\share", "x"), "\\\\server\\share\\x");
  // The UNC root "\\server\share\" is never split, so it is the folder of anything directly under
  // it.
  EXPECT_EQ(DirName("\\\\server\\share\\x"), "\\\\server\\share\\");
}

TEST(FontDirs, TheSystemFontsFolderFirst) {
  auto dirs = FontDirs();
  ASSERT_GE(dirs.size(), 2u);
  // Joining "." normalises back to the folder itself, so this checks that the folder exists.
  EXPECT_TRUE(Exists(JoinPath(dirs[0], ".")));
  EXPECT_EQ(ToLowerASCII(BaseName(dirs[0])), "fonts") << dirs[0];
  EXPECT_EQ(BaseName(dirs[1]), "Fonts") << dirs[1];
  EXPECT_NE(dirs[1].find("Microsoft\\Windows"), std::string::npos) << dirs[1];
}

}  // namespace
}  // namespace base
