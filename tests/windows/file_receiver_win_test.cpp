// A file received by the host lands byte for byte in the Downloads folder of a user whose folder
// name is Cyrillic, as a Russian user's is.
#include <gtest/gtest.h>
#include <windows.h>

#include <regex>

#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/remote_text.h"
#include "base/winapi.h"
#include "p2p/file_transfer.h"
#include "p2p/host_file_receiver.h"
#include "p2p/wire.h"
#include "temp_dir.h"

namespace p2p {
namespace {

std::string Chunk(uint32_t total, uint16_t index, uint16_t count, std::string_view piece) {
  std::string m("FL1");
  PutU32(m, total);
  PutU16(m, index);
  PutU16(m, count);
  m.append(piece);
  return m;
}

std::string Meta(std::string_view name, int64_t size) {
  return "FMD1" + encodeFileXferMeta({std::string(name), size});
}

// The names in `dir` as the system lists them.
std::vector<std::wstring> ListedNames(const std::string& dir) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW((*base::WidenUTF8(dir) + L"\\*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(h, &data));
  FindClose(h);
  return names;
}

class CyrillicHome : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = tmp_.File("Пользователь Вельмиры");
    ASSERT_TRUE(base::MkdirAll(home_, 0755));
    base::testing::OverrideHomeDir(home_);
  }
  void TearDown() override { base::testing::OverrideHomeDir(std::nullopt); }

  testsupport::TempDir tmp_;
  std::string home_;
};

// Every byte value, with the ones a text-mode file would change where they do the most harm: line
// feeds, carriage returns, CR LF pairs and the old end-of-file mark 0x1A early on.
std::string AwkwardFile() {
  std::string data = std::string("\x0A\x0D\x1A\r\n\n\r\x1A\x00", 9);
  for (int i = 0; i < 3; ++i) {
    for (int b = 0; b < 256; ++b) data += char(b);
  }
  return data;
}

TEST_F(CyrillicHome, ReceivedFileArrivesByteIdenticalInDownloads) {
  const std::string data = AwkwardFile();
  const std::string name = "отчёт.bin";
  base::LogCapture log;
  HostFileReceiver rx;
  ASSERT_TRUE(rx.Feed(Meta(name, int64_t(data.size()))));
  size_t half = data.size() / 2;
  ASSERT_TRUE(rx.Feed(Chunk(uint32_t(data.size()), 0, 2, data.substr(0, half))));
  ASSERT_TRUE(rx.Feed(Chunk(uint32_t(data.size()), 1, 2, data.substr(half))));

  std::string downloads = base::JoinPath(home_, "Downloads");
  std::string path = base::JoinPath(downloads, name);
  EXPECT_EQ(ListedNames(home_), std::vector<std::wstring>{L"Downloads"});
  EXPECT_EQ(ListedNames(downloads), std::vector<std::wstring>{L"отчёт.bin"});
  auto saved = base::ReadFile(path);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(saved->size(), data.size());
  EXPECT_TRUE(*saved == data) << "the saved bytes differ";
  EXPECT_TRUE(log.Contains("filexfer: сохранено: " + base::QuoteRemote(path)))
      << ::testing::PrintToString(log.Lines());

  // The same name again: the second copy gets the local time, the first stays as it was.
  ASSERT_TRUE(rx.Feed(Meta(name, 3)));
  ASSERT_TRUE(rx.Feed(Chunk(3, 0, 1, "\x1A\r\n")));
  auto names = ListedNames(downloads);
  ASSERT_EQ(names.size(), 2u);
  std::string second = base::NarrowUTF16(names[0] == L"отчёт.bin" ? names[1] : names[0]);
  EXPECT_TRUE(std::regex_match(second, std::regex("отчёт_[0-2][0-9][0-5][0-9][0-6][0-9]\\.bin")))
      << second;
  EXPECT_EQ(base::ReadFile(base::JoinPath(downloads, second)).value_or(""), "\x1A\r\n");
  EXPECT_TRUE(*base::ReadFile(path) == data);
}

TEST_F(CyrillicHome, SaveIncomingFileKeepsNamesSafeAndNeverReplaces) {
  std::string downloads = base::JoinPath(home_, "Downloads");
  auto a = saveIncomingFile("C:\\Windows\\x.dll", "a");
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(*a, base::JoinPath(downloads, "x.dll"));
  auto b = saveIncomingFile("..\\..\\x.dll", "b");
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_NE(*b, *a);
  EXPECT_EQ(base::DirName(*b), downloads);
  EXPECT_EQ(*base::ReadFile(*a), "a");
  EXPECT_EQ(*base::ReadFile(*b), "b");
}

}  // namespace
}  // namespace p2p
