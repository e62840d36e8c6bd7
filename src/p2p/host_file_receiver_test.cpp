/*
 * Tests HostFileReceiver through hand-built "FMD1" and "FL1" messages: which messages are
 * consumed, what ends a transfer, the log lines and outcomes, and the size limits. Most tests use
 * a Recorder, whose saver only records, so no disk is touched. HomeInTempDir tests run
 * saveIncomingFile and the default receiver against a temporary home folder, covering modes, name
 * collisions, a folder that cannot be made, and a write cut short by a file size limit. One test
 * pins the behaviour of a double for hosts under the older rule.
 */
#include "p2p/host_file_receiver.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "base/files.h"
#include "base/log.h"
#include "fake_data_channel.h"
#include "old_rule_file_receiver.h"
#include "p2p/file_transfer.h"
#include "p2p/wire.h"
#include "temp_dir.h"

namespace p2p {
namespace {

using testsupport::FakeDataChannel;

// Lays out a chunk as tag, 32-bit total, 16-bit index, 16-bit count, then the piece, so tests can
// forge headers the sender never produces.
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
  // Returns a made-up path under "/downloads/" so the saved-path log line can be checked.
  HostFileReceiver rx{[this](const std::string& name, std::string_view data) {
    saved.emplace_back(name, std::string(data));
    return base::Result<std::string>("/downloads/" + name);
  }};
};

// Points HOME at a temporary folder for one test.
class HomeInTempDir : public ::testing::Test {
 protected:
  // A fixed umask lets the 0755 and 0644 modes reach the disk unchanged.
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
  // The announced path is reduced to its last element before anything is saved.
  EXPECT_TRUE(r.rx.Feed(Meta("..\\..\\evil.txt", 5)));
  EXPECT_EQ(r.rx.PendingName(), "evil.txt");
  // The first of two chunks is buffered, and nothing is saved yet.
  EXPECT_TRUE(r.rx.Feed(Chunk(5, 0, 2, "hel")));
  EXPECT_TRUE(r.saved.empty());
  EXPECT_TRUE(r.rx.Feed(Chunk(5, 1, 2, "lo")));
  ASSERT_EQ(r.saved.size(), 1u);
  EXPECT_EQ(r.saved[0], std::make_pair(std::string("evil.txt"), std::string("hello")));
  EXPECT_EQ(r.rx.PendingSize(), 0);
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{"filexfer: приём файла \"evil.txt\" (5 байт)",
                                      "filexfer: сохранено: \"/downloads/evil.txt\""}));
}

TEST(HostFileReceiver, OutcomesOfTransfersThatEndedAndNoneForThoseCutShort) {
  std::vector<FileOutcome> outcomes;
  bool fail_save = false;
  HostFileReceiver rx([&](const std::string& name, std::string_view) -> base::Result<std::string> {
    if (fail_save) return base::Fail("disk full");
    // Inserts "_140327" after the first character, so "a.txt" is "saved" as "a_140327.txt"; the
    // outcome must carry that base name.
    return "/home/u/Downloads/" + name.substr(0, 1) + "_140327" + name.substr(1);
  });
  rx.OnOutcome([&](const FileOutcome& o) { outcomes.push_back(o); });
  // Saved: the name it was saved under, and the digest of its bytes.
  rx.Feed(Meta("a.txt", 5));
  rx.Feed(Chunk(5, 0, 1, "hello"));
  // Cut short by the sender, by a new announcement, by the end of the connection: nothing.
  rx.Feed(Meta("b.txt", 5));
  rx.Feed(Chunk(5, 0, 2, "he"));
  rx.Abort("отменено отправителем");
  rx.Feed(Meta("c.txt", 5));
  rx.Feed(Chunk(5, 0, 2, "he"));
  // A bad chunk, and a save that fails.
  rx.Feed(Meta("d.txt", 5));
  rx.Feed(Chunk(5, 0, 2, "he"));
  // Total 6 against an announced 5 ends "d" with an outcome.
  rx.Feed(Chunk(6, 1, 2, "llo"));
  fail_save = true;
  rx.Feed(Meta("e.txt", 2));
  rx.Feed(Chunk(2, 0, 1, "ok"));
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_TRUE(outcomes[0].saved);
  EXPECT_EQ(outcomes[0].name, "a_140327.txt");
  EXPECT_EQ(outcomes[0].size, 5);
  // The SHA-256 of "hello", in lower-case hexadecimal.
  EXPECT_EQ(outcomes[0].sha256, "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
  EXPECT_FALSE(outcomes[1].saved);
  EXPECT_EQ(outcomes[1].name, "d.txt");
  EXPECT_EQ(outcomes[1].error, "FL1 total 6 != meta 5");
  EXPECT_FALSE(outcomes[2].saved);
  EXPECT_EQ(outcomes[2].name, "e.txt");
  EXPECT_EQ(outcomes[2].error, "не удалось сохранить файл: disk full");
}

TEST(HostFileReceiver, MessagesOutsideATransferAreNotConsumed) {
  Recorder r;
  // No transfer is in progress, so even a well-formed chunk is left to the caller.
  EXPECT_FALSE(r.rx.Feed(Chunk(3, 0, 1, "abc")));
  EXPECT_FALSE(r.rx.Feed("INP1{}"));
  EXPECT_TRUE(r.saved.empty());
}

TEST(HostFileReceiver, AZeroByteFileIsAnnouncedAndNeverSaved) {
  base::LogCapture log;
  Recorder r;
  EXPECT_TRUE(r.rx.Feed(Meta("empty.txt", 0)));
  EXPECT_TRUE(log.Contains("filexfer: приём файла \"empty.txt\" (0 байт)"));
  // A size of 0 starts no transfer, so the chunk that follows is not consumed.
  EXPECT_FALSE(r.rx.Feed(Chunk(1, 0, 1, "x")));
  EXPECT_TRUE(r.saved.empty());
}

TEST(HostFileReceiver, SizeLimitsOfTheAnnouncement) {
  base::LogCapture log;
  Recorder r;
  // 64 MiB is 67108864 bytes; one more is refused, and so is a negative size.
  EXPECT_TRUE(r.rx.Feed(Meta("big", 67'108'865)));
  EXPECT_TRUE(r.rx.Feed(Meta("neg", -1)));
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"filexfer: invalid size 67108865",
                                                   "filexfer: invalid size -1"}));
  EXPECT_EQ(r.rx.PendingSize(), 0);
  // Exactly the limit is accepted.
  EXPECT_TRUE(r.rx.Feed(Meta("max", 67'108'864)));
  EXPECT_EQ(r.rx.PendingSize(), 67'108'864);
}

TEST(HostFileReceiver, BadMetadataIsConsumedAndLogged) {
  base::LogCapture log;
  Recorder r;
  ASSERT_TRUE(r.rx.Feed(Meta("a", 10)));
  // A numeric name fails to decode. The message is still consumed and the transfer of "a" is
  // ended.
  EXPECT_TRUE(r.rx.Feed("FMD1{\"name\":5}"));
  EXPECT_EQ(log.Count("filexfer: bad FMD1 json: "), 1u);
  EXPECT_EQ(r.rx.PendingSize(), 0);
  // A tag with no body is also consumed and logged as bad JSON.
  EXPECT_TRUE(r.rx.Feed("FMD1"));
  EXPECT_EQ(log.Count("filexfer: bad FMD1 json: "), 2u);
}

TEST(HostFileReceiver, ATotalThatDiffersFromTheAnnouncementEndsTheTransfer) {
  base::LogCapture log;
  Recorder r;
  ASSERT_TRUE(r.rx.Feed(Meta("a", 10)));
  // A consistent chunk of the wrong total still ends the transfer without saving.
  EXPECT_TRUE(r.rx.Feed(Chunk(5, 0, 1, "abcde")));
  EXPECT_TRUE(log.Contains("filexfer: FL1 total 5 != meta 10"));
  EXPECT_EQ(r.rx.PendingSize(), 0);
  EXPECT_TRUE(r.saved.empty());
}

// The viewer may move the pointer or ping while a file goes out: whatever is not a file message
// is left to the caller and the file is still assembled.
TEST(HostFileReceiver, MessagesBetweenChunksAreTheCallersAndTheFileGoesOn) {
  base::LogCapture log;
  Recorder r;
  const std::string between[] = {
      "INP1{\"t\":\"mm\",\"x\":0.5,\"y\":0.5}",  // a pointer move
      "INP1{\"t\":\"md\"}",                      // a click
      "PNG1{\"seq\":1}",                         // a ping
      "INP1",                                    // an event without a body
      "XYZ unknown binary message",
      Chunk(3, 0, 1, "abc").replace(0, 3, "JP1"),  // a chunk of another kind
  };
  ASSERT_TRUE(r.rx.Feed(Meta("big.bin", 4)));
  ASSERT_TRUE(r.rx.Feed(Chunk(4, 0, 2, "ab")));
  for (const auto& m : between) {
    SCOPED_TRACE(m);
    EXPECT_FALSE(r.rx.Feed(m)) << "not consumed";
    EXPECT_TRUE(r.rx.InProgress());
  }
  EXPECT_TRUE(r.rx.Feed(Chunk(4, 1, 2, "cd")));
  ASSERT_EQ(r.saved.size(), 1u);
  EXPECT_EQ(r.saved[0].second, "abcd");
  // Nothing between the chunks caused a log line.
  EXPECT_EQ(log.Count("filexfer:"), 2u) << "announced and saved, nothing else";
}

TEST(HostFileReceiver, WhatEndsATransfer) {
  struct Case {
    const char* name;
    std::string msg;
    bool consumed;
    const char* logged;
  };
  const Case cases[] = {
      {"a new announcement", Meta("other", 9), true,
       "filexfer: файл \"first\" не получен (новое FMD1): пришло 2 из 4 байт"},
      {"an announcement that fails", "FMD1{\"name\":5}", true,
       "filexfer: файл \"first\" не получен (новое FMD1): пришло 2 из 4 байт"},
      {"an FL1 chunk too short for its header", "FL1\x00\x00", true, "filexfer: bad FL1 chunk"},
      {"an FL1 header error", Chunk(4, 1, 0, "cd"), true, "filexfer: bad FL1 chunk"},
      {"a chunk of another payload", Chunk(9, 1, 2, "cd"), true, "filexfer: FL1 total 9 != meta 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::LogCapture log;
    Recorder r;
    ASSERT_TRUE(r.rx.Feed(Meta("first", 4)));
    ASSERT_TRUE(r.rx.Feed(Chunk(4, 0, 2, "ab")));
    EXPECT_EQ(r.rx.Feed(c.msg), c.consumed);
    EXPECT_TRUE(log.Contains(c.logged)) << testing::PrintToString(log.Lines());
    EXPECT_NE(r.rx.PendingName(), "first");
    // Afterwards either no transfer is in progress or the new one announced 9 bytes, so this chunk
    // is never saved.
    r.rx.Feed(Chunk(4, 1, 2, "cd"));  // the rest of the first file
    EXPECT_TRUE(r.saved.empty());
  }
}

TEST(HostFileReceiver, AbortAndTheEndOfTheConnectionDropThePartialFile) {
  base::LogCapture log;
  {
    Recorder r;
    // With nothing in progress, Abort says nothing.
    r.rx.Abort("никакого приёма");
    EXPECT_TRUE(log.Lines().empty()) << "nothing in progress, nothing said";
    ASSERT_TRUE(r.rx.Feed(Meta("a.txt", 4)));
    ASSERT_TRUE(r.rx.Feed(Chunk(4, 0, 2, "ab")));
    r.rx.Abort("проверка");
    EXPECT_TRUE(log.Contains("filexfer: файл \"a.txt\" не получен (проверка): пришло 2 из 4 байт"));
    EXPECT_FALSE(r.rx.InProgress());
    // The rest of an aborted file is not consumed.
    EXPECT_FALSE(r.rx.Feed(Chunk(4, 1, 2, "cd"))) << "its remaining chunks are nobody's";
    ASSERT_TRUE(r.rx.Feed(Meta("b.txt", 4)));
    ASSERT_TRUE(r.rx.Feed(Chunk(4, 0, 2, "ab")));
    log.Clear();
  }  // the connection ends
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "filexfer: файл \"b.txt\" не получен (соединение закрыто): пришло 2 "
                             "из 4 байт"}));
}

// Hosts that still follow the older rule drop the file at the first other message; the test
// double that plays such a host does exactly that.
TEST(HostFileReceiver, TheOldRuleDoubleDropsTheFileAtAnInputEvent) {
  base::LogCapture log;
  std::vector<std::string> saved;
  testsupport::OldRuleFileReceiver rx([&](const std::string& name, std::string_view) {
    saved.push_back(name);
    return base::Result<std::string>("/downloads/" + name);
  });
  ASSERT_TRUE(rx.Feed(Meta("a", 4)));
  ASSERT_TRUE(rx.Feed(Chunk(4, 0, 2, "ab")));
  EXPECT_FALSE(rx.Feed("INP1{\"t\":\"md\"}")) << "the caller still handles the event";
  // The double logs a reset at the first other message and drops its partial file.
  EXPECT_TRUE(log.Contains("filexfer: ожидались FL1-чанки, сброс"));
  EXPECT_FALSE(rx.Feed(Chunk(4, 1, 2, "cd")));
  EXPECT_TRUE(saved.empty());
  // Without interleaving it receives files like any host.
  ASSERT_TRUE(rx.Feed(Meta("b", 2)));
  ASSERT_TRUE(rx.Feed(Chunk(2, 0, 1, "xy")));
  EXPECT_EQ(saved, std::vector<std::string>{"b"});
}

// A peer's names reach the log escaped, and a flood of bad file messages gives a few lines.
TEST(HostFileReceiver, RemoteTextIsEscapedAndFloodsAreCut) {
  base::LogCapture log;
  Recorder r;
  // A name keeps no "/" (only its last element is used), but a line feed it may hold.
  const std::string forged = "evil\n12:00:00.000000 forged";
  ASSERT_TRUE(r.rx.Feed(Meta(forged, 2)));
  ASSERT_TRUE(r.rx.Feed(Chunk(2, 0, 1, "ok")));
  // A 5000-character name with a line feed and trailing junk after the brace: the bad-JSON line
  // must still be one line of at most 400 characters.
  ASSERT_TRUE(r.rx.Feed("FMD1{\"name\":\"" + std::string(5000, 'x') + "\n2026/12/15 forged\"}x"));
  for (const auto& line : log.Lines()) {
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_LE(line.size(), 400u) << line;
  }
  EXPECT_EQ(log.Count("evil\\n12:00:00.000000 forged\""), 2u) << "announced and saved";

  log.Clear();
  // 200 bad announcements within a minute: at most 30 lines plus one notice that the rest were
  // suppressed.
  for (int i = 0; i < 200; ++i) r.rx.Feed("FMD1 not json");
  EXPECT_LE(log.Lines().size(), 31u);
  EXPECT_TRUE(log.Contains("\"filexfer\": …подавлено"));
}

TEST(HostFileReceiver, ChunkErrorsResetAndTheBufferStaysWithinTheAnnouncedSize) {
  base::LogCapture log;
  Recorder r;
  ASSERT_TRUE(r.rx.Feed(Meta("a", 20000)));
  // Two pieces would hold 32746 bytes of an announced 20000, and the assembler refuses the second.
  std::string piece(16373, 'p');
  ASSERT_TRUE(r.rx.Feed(Chunk(20000, 0, 3, piece)));
  EXPECT_TRUE(r.rx.Feed(Chunk(20000, 1, 3, piece)));  // would hold 32746 of 20000 bytes
  EXPECT_TRUE(log.Contains("filexfer: bad FL1 chunk"));
  EXPECT_EQ(r.rx.PendingSize(), 0);

  ASSERT_TRUE(r.rx.Feed(Meta("b", 4)));
  // A total of 0 is a header error.
  EXPECT_TRUE(r.rx.Feed(Chunk(0, 0, 1, "")));  // header error
  EXPECT_EQ(log.Count("filexfer: bad FL1 chunk"), 2u);
  ASSERT_TRUE(r.rx.Feed(Meta("c", 4)));
  EXPECT_TRUE(r.rx.Feed(Chunk(4, 0, 2, "ab")));
  // Index 2 with count 2 is out of range.
  EXPECT_TRUE(r.rx.Feed(Chunk(4, 2, 2, "cd")));  // index not below count
  EXPECT_EQ(log.Count("filexfer: bad FL1 chunk"), 3u);
  EXPECT_TRUE(r.saved.empty());
}

TEST(HostFileReceiver, ANewAnnouncementReplacesATransferInProgress) {
  Recorder r;
  ASSERT_TRUE(r.rx.Feed(Meta("first", 4)));
  ASSERT_TRUE(r.rx.Feed(Chunk(4, 0, 2, "ab")));
  // The half-received "first" is dropped, and only "second" is saved.
  ASSERT_TRUE(r.rx.Feed(Meta("second", 2)));
  ASSERT_TRUE(r.rx.Feed(Chunk(2, 0, 1, "xy")));
  ASSERT_EQ(r.saved.size(), 1u);
  EXPECT_EQ(r.saved[0], std::make_pair(std::string("second"), std::string("xy")));
}

TEST_F(HomeInTempDir, SavedInDownloadsWithTimeStampedNamesOnCollision) {
  auto first = saveIncomingFile("report.pdf", "one");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, Downloads("report.pdf"));
  // The folder is created with 0755 and the file with 0644, as set in SetUp.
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
  // The third save may get a fresh stamp if the second changed, so the counter part is optional,
  // but it must not reuse the taken name.
  EXPECT_TRUE(std::regex_match(n3_name, std::regex(R"(notes_\d{6}(_\d+)?)"))) << n3_name;
  EXPECT_NE(n3_name, "notes_" + stamp + "_2");

  // No earlier file was overwritten, including the ones written by hand.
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
  // A regular file where the folder should be makes MkdirAll fail, so the save fails and is
  // logged.
  ASSERT_TRUE(base::WriteFile(Downloads(), "a file where the folder should be", 0644));
  HostFileReceiver rx;
  ASSERT_TRUE(rx.Feed(Meta("a.txt", 1)));
  EXPECT_TRUE(rx.Feed(Chunk(1, 0, 1, "z")));
  EXPECT_EQ(log.Count("filexfer: сохранение: "), 1u);
  // The receiver is idle again and ready for another file.
  EXPECT_EQ(rx.PendingSize(), 0);
}

TEST_F(HomeInTempDir, AFileSentOverTheChannelLandsInDownloads) {
  base::LogCapture log;
  FakeDataChannel dc;
  std::string data(50000, 'q');
  // The sender keeps only "photo.jpg" from the foreign path.
  ASSERT_TRUE(SendFileOverDC(&dc, "/home/other/photo.jpg", data));
  HostFileReceiver rx;
  for (const auto& m : dc.Sent()) EXPECT_TRUE(rx.Feed(m));
  EXPECT_EQ(*base::ReadFile(Downloads("photo.jpg")), data);
  EXPECT_TRUE(log.Contains("filexfer: сохранено: \"" + Downloads("photo.jpg") + "\""));
}

// Holds this process's file size limit at `bytes` (the kernel then cuts writes short with EFBIG,
// as a full disk does with ENOSPC) and ignores the signal that comes with it.
class FileSizeLimit {
 public:
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the test
  // process.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = saved_;
    lim.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
  bool ok_ = false;
};

// File names only, in directory order.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

TEST_F(HomeInTempDir, AWriteCutShortLeavesNoPartialFileAndTheNextFileArrives) {
  base::LogCapture log;
  ASSERT_TRUE(base::MkdirAll(Downloads(), 0755));
  HostFileReceiver rx;
  FakeDataChannel dc;
  // 256 KiB against a 64 KiB limit: the write fails part way.
  ASSERT_TRUE(SendFileOverDC(&dc, "big.bin", std::string(256 * 1024, 'b')));
  {
    FileSizeLimit limit(64 * 1024);
    ASSERT_TRUE(limit.ok());
    for (const auto& m : dc.Sent()) EXPECT_TRUE(rx.Feed(m));
  }
  // The partial file was removed.
  EXPECT_TRUE(Entries(Downloads()).empty()) << testing::PrintToString(Entries(Downloads()));
  // The save error starts with "write <path>: ", and the log quotes it.
  EXPECT_EQ(log.Count("filexfer: сохранение: \"write " + Downloads("big.bin") + ": "), 1u)
      << testing::PrintToString(log.Lines());
  EXPECT_TRUE(log.Contains("файл \"big.bin\" не сохранён, на диске от него ничего не осталось"));

  // The same receiver, with the limit lifted, accepts and saves the next file.
  FakeDataChannel next;
  ASSERT_TRUE(SendFileOverDC(&next, "small.txt", "fits"));
  for (const auto& m : next.Sent()) EXPECT_TRUE(rx.Feed(m));
  EXPECT_EQ(Entries(Downloads()), std::vector<std::string>{"small.txt"});
  EXPECT_EQ(*base::ReadFile(Downloads("small.txt")), "fits");
}

}  // namespace
}  // namespace p2p
