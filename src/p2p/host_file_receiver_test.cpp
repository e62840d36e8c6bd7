#include "p2p/host_file_receiver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <regex>

#include "base/files.h"
#include "base/log.h"
#include "fake_data_channel.h"
#include "p2p/file_transfer.h"
#include "p2p/wire.h"
#include "temp_dir.h"

namespace p2p {
namespace {

using testsupport::FakeDataChannel;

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

// A receiver whose saves are recorded instead of written.
struct Recorder {
  std::vector<std::pair<std::string, std::string>> saved;
  HostFileReceiver rx{[this](const std::string& name, std::string_view data) {
    saved.emplace_back(name, std::string(data));
    return base::Result<std::string>("/downloads/" + name);
  }};
};

// Points HOME at a temporary folder for one test.
class HomeInTempDir : public ::testing::Test {
 protected:
  void SetUp() override { ::umask(022); }
  std::string Downloads(const std::string& name = "") const {
    std::string dir = base::JoinPath(home_.path(), "Downloads");
    return name.empty() ? dir : base::JoinPath(dir, name);
  }
  testsupport::TempHome home_;
};

TEST(HostFileReceiver, SavesAnAnnouncedFileUnderItsSafeName) {
  base::LogCapture log;
  Recorder r;
  EXPECT_TRUE(r.rx.Feed(Meta("..\\..\\evil.txt", 5)));
  EXPECT_EQ(r.rx.PendingName(), "evil.txt");
  EXPECT_TRUE(r.rx.Feed(Chunk(5, 0, 2, "hel")));
  EXPECT_TRUE(r.saved.empty());
  EXPECT_TRUE(r.rx.Feed(Chunk(5, 1, 2, "lo")));
  ASSERT_EQ(r.saved.size(), 1u);
  EXPECT_EQ(r.saved[0], std::make_pair(std::string("evil.txt"), std::string("hello")));
  EXPECT_EQ(r.rx.PendingSize(), 0);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"filexfer: приём файла \"evil.txt\" (5 байт)",
                                                   "filexfer: сохранено: /downloads/evil.txt"}));
}

TEST(HostFileReceiver, MessagesOutsideATransferAreNotConsumed) {
  Recorder r;
  EXPECT_FALSE(r.rx.Feed(Chunk(3, 0, 1, "abc")));
  EXPECT_FALSE(r.rx.Feed("INP1{}"));
  EXPECT_TRUE(r.saved.empty());
}

TEST(HostFileReceiver, AZeroByteFileIsAnnouncedAndNeverSaved) {
  base::LogCapture log;
  Recorder r;
  EXPECT_TRUE(r.rx.Feed(Meta("empty.txt", 0)));
  EXPECT_TRUE(log.Contains("filexfer: приём файла \"empty.txt\" (0 байт)"));
  EXPECT_FALSE(r.rx.Feed(Chunk(1, 0, 1, "x")));
  EXPECT_TRUE(r.saved.empty());
}

TEST(HostFileReceiver, SizeLimitsOfTheAnnouncement) {
  base::LogCapture log;
  Recorder r;
  EXPECT_TRUE(r.rx.Feed(Meta("big", 67'108'865)));
  EXPECT_TRUE(r.rx.Feed(Meta("neg", -1)));
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"filexfer: invalid size 67108865",
                                                   "filexfer: invalid size -1"}));
  EXPECT_EQ(r.rx.PendingSize(), 0);
  EXPECT_TRUE(r.rx.Feed(Meta("max", 67'108'864)));
  EXPECT_EQ(r.rx.PendingSize(), 67'108'864);
}

TEST(HostFileReceiver, BadMetadataIsConsumedAndLogged) {
  base::LogCapture log;
  Recorder r;
  ASSERT_TRUE(r.rx.Feed(Meta("a", 10)));
  EXPECT_TRUE(r.rx.Feed("FMD1{\"name\":5}"));
  EXPECT_EQ(log.Count("filexfer: bad FMD1 json: "), 1u);
  EXPECT_EQ(r.rx.PendingSize(), 0);
  EXPECT_TRUE(r.rx.Feed("FMD1"));
  EXPECT_EQ(log.Count("filexfer: bad FMD1 json: "), 2u);
}

TEST(HostFileReceiver, ATotalThatDiffersFromTheAnnouncementEndsTheTransfer) {
  base::LogCapture log;
  Recorder r;
  ASSERT_TRUE(r.rx.Feed(Meta("a", 10)));
  EXPECT_TRUE(r.rx.Feed(Chunk(5, 0, 1, "abcde")));
  EXPECT_TRUE(log.Contains("filexfer: FL1 total 5 != meta 10"));
  EXPECT_EQ(r.rx.PendingSize(), 0);
  EXPECT_TRUE(r.saved.empty());
}

TEST(HostFileReceiver, AnInputEventBetweenChunksDropsThePartialFile) {
  base::LogCapture log;
  Recorder r;
  ASSERT_TRUE(r.rx.Feed(Meta("a", 4)));
  ASSERT_TRUE(r.rx.Feed(Chunk(4, 0, 2, "ab")));
  EXPECT_FALSE(r.rx.Feed("INP1{\"t\":\"md\"}")) << "the caller still handles the event";
  EXPECT_TRUE(log.Contains("filexfer: ожидались FL1-чанки, сброс"));
  EXPECT_FALSE(r.rx.Feed(Chunk(4, 1, 2, "cd")));
  EXPECT_TRUE(r.saved.empty());
}

TEST(HostFileReceiver, ChunkErrorsResetAndTheBufferStaysWithinTheAnnouncedSize) {
  base::LogCapture log;
  Recorder r;
  ASSERT_TRUE(r.rx.Feed(Meta("a", 20000)));
  std::string piece(16373, 'p');
  ASSERT_TRUE(r.rx.Feed(Chunk(20000, 0, 3, piece)));
  EXPECT_TRUE(r.rx.Feed(Chunk(20000, 1, 3, piece)));  // would hold 32746 of 20000 bytes
  EXPECT_TRUE(log.Contains("filexfer: bad FL1 chunk"));
  EXPECT_EQ(r.rx.PendingSize(), 0);

  ASSERT_TRUE(r.rx.Feed(Meta("b", 4)));
  EXPECT_TRUE(r.rx.Feed(Chunk(0, 0, 1, "")));  // header error
  EXPECT_EQ(log.Count("filexfer: bad FL1 chunk"), 2u);
  ASSERT_TRUE(r.rx.Feed(Meta("c", 4)));
  EXPECT_TRUE(r.rx.Feed(Chunk(4, 0, 2, "ab")));
  EXPECT_TRUE(r.rx.Feed(Chunk(4, 2, 2, "cd")));  // index not below count
  EXPECT_EQ(log.Count("filexfer: bad FL1 chunk"), 3u);
  EXPECT_TRUE(r.saved.empty());
}

TEST(HostFileReceiver, ANewAnnouncementReplacesATransferInProgress) {
  Recorder r;
  ASSERT_TRUE(r.rx.Feed(Meta("first", 4)));
  ASSERT_TRUE(r.rx.Feed(Chunk(4, 0, 2, "ab")));
  ASSERT_TRUE(r.rx.Feed(Meta("second", 2)));
  ASSERT_TRUE(r.rx.Feed(Chunk(2, 0, 1, "xy")));
  ASSERT_EQ(r.saved.size(), 1u);
  EXPECT_EQ(r.saved[0], std::make_pair(std::string("second"), std::string("xy")));
}

TEST_F(HomeInTempDir, SavedInDownloadsWithTimeStampedNamesOnCollision) {
  auto first = saveIncomingFile("report.pdf", "one");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, Downloads("report.pdf"));
  EXPECT_EQ(*base::PermissionBits(Downloads()), 0755u);
  EXPECT_EQ(*base::PermissionBits(*first), 0644u);

  auto second = saveIncomingFile("report.pdf", "two");
  ASSERT_TRUE(second);
  std::smatch m;
  std::string second_name = base::BaseName(*second);
  ASSERT_TRUE(std::regex_match(second_name, m, std::regex(R"(report_(\d{6})\.pdf)")))
      << second_name;

  // Same name within the same second: a counter keeps every file.
  base::WriteFile(Downloads("notes"), "old", 0644);
  auto n1 = saveIncomingFile("notes", "a");
  ASSERT_TRUE(n1);
  std::string stamp = base::BaseName(*n1).substr(6);
  ASSERT_TRUE(std::regex_match(stamp, std::regex(R"(\d{6})"))) << *n1;
  ASSERT_TRUE(base::WriteFile(Downloads("notes_" + stamp + "_2"), "taken", 0644));
  auto n3 = saveIncomingFile("notes", "c");
  ASSERT_TRUE(n3);
  std::string n3_name = base::BaseName(*n3);
  EXPECT_TRUE(std::regex_match(n3_name, std::regex(R"(notes_\d{6}(_\d+)?)"))) << n3_name;
  EXPECT_NE(n3_name, "notes_" + stamp + "_2");

  EXPECT_EQ(*base::ReadFile(Downloads("report.pdf")), "one");
  EXPECT_EQ(*base::ReadFile(*second), "two");
  EXPECT_EQ(*base::ReadFile(Downloads("notes")), "old");
  EXPECT_EQ(*base::ReadFile(*n1), "a");
  EXPECT_EQ(*base::ReadFile(Downloads("notes_" + stamp + "_2")), "taken");
  EXPECT_EQ(*base::ReadFile(*n3), "c");
}

TEST_F(HomeInTempDir, NamesAreMadeSafeAgainWhenSaving) {
  auto saved = saveIncomingFile("../../escape.sh", "x");
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, Downloads("escape.sh"));
  auto nul = saveIncomingFile(std::string("\0", 1), "y");
  ASSERT_TRUE(nul);
  EXPECT_EQ(*nul, Downloads("received.bin"));
}

TEST_F(HomeInTempDir, ASaveErrorIsLoggedAndTheReceiverGoesOn) {
  base::LogCapture log;
  ASSERT_TRUE(base::WriteFile(Downloads(), "a file where the folder should be", 0644));
  HostFileReceiver rx;
  ASSERT_TRUE(rx.Feed(Meta("a.txt", 1)));
  EXPECT_TRUE(rx.Feed(Chunk(1, 0, 1, "z")));
  EXPECT_EQ(log.Count("filexfer: сохранение: "), 1u);
  EXPECT_EQ(rx.PendingSize(), 0);
}

TEST_F(HomeInTempDir, AFileSentOverTheChannelLandsInDownloads) {
  base::LogCapture log;
  FakeDataChannel dc;
  std::string data(50000, 'q');
  ASSERT_TRUE(SendFileOverDC(&dc, "/home/other/photo.jpg", data));
  HostFileReceiver rx;
  for (const auto& m : dc.Sent()) EXPECT_TRUE(rx.Feed(m));
  EXPECT_EQ(*base::ReadFile(Downloads("photo.jpg")), data);
  EXPECT_TRUE(log.Contains("filexfer: сохранено: " + Downloads("photo.jpg")));
}

}  // namespace
}  // namespace p2p
