/*
 * Tests the name reduction, the order and content of what the sender puts on a fake channel, and
 * its refusals, which happen before anything is sent. They also test a transfer of the largest
 * allowed file fed back through a HostFileReceiver, progress reports and stops between chunks and
 * during a wait for buffer room, and the metadata member limit. FakeDataChannel records every
 * message handed to it, so each test checks the exact sequence.
 */
#include "p2p/file_transfer.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <thread>

#include "fake_data_channel.h"
#include "p2p/chunk_assembler.h"
#include "p2p/host_file_receiver.h"
#include "p2p/messages.h"

namespace p2p {
namespace {

using testsupport::FakeDataChannel;

TEST(SafeBaseName, WindowsPathRulesOnEveryPlatform) {
  // Covers relative climbs, drive-absolute and drive-relative paths, a UNC path, trailing
  // separators, names that reduce to nothing or only to dots, and embedded NULs. Non-ASCII names
  // pass through untouched.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"report.pdf", "report.pdf"},
      {"  report.pdf \t", "report.pdf"},
      {"..\\..\\evil.txt", "evil.txt"},
      {"C:\\Windows\\x.dll", "x.dll"},
      {"c:x.dll", "x.dll"},
      {"/etc/passwd", "passwd"},
      {"../../.ssh/authorized_keys", "authorized_keys"},
      {"dir\\sub/", "sub"},
      {"\\\\server\\share\\f.txt", "f.txt"},
      {"", "received.bin"},
      {".", "received.bin"},
      {"..", "received.bin"},
      {"C:\\", "received.bin"},
      {"\\\\", "received.bin"},
      {std::string("\0\0", 2), "received.bin"},
      {std::string(".\0.", 3), "received.bin"},
      {std::string("a\0b.txt", 7), "ab.txt"},
      {"отчёт 2024.docx", "отчёт 2024.docx"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(SafeBaseName(in), want) << in;
}

TEST(SendFile, MetadataThenChunks) {
  FakeDataChannel dc;
  // 40000 bytes come out as three chunks, so four messages are expected, counting the metadata.
  std::string data(40000, 'd');
  ASSERT_TRUE(SendFileOverDC(&dc, " C:\\Users\\me\\a<b>.txt ", data));
  auto sent = dc.Sent();
  ASSERT_EQ(sent.size(), 4u);
  // Surrounding spaces and the directory are gone, and "<" and ">" stay in the name but are
  // escaped in the JSON.
  EXPECT_EQ(sent[0], "FMD1{\"name\":\"a\\u003cb\\u003e.txt\",\"size\":40000}");
  std::string rebuilt;
  for (size_t i = 1; i < sent.size(); ++i) {
    auto h = ParseChunk(sent[i], "FL1");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->total, 40000u);
    rebuilt.append(h->piece);
  }
  EXPECT_EQ(rebuilt, data);
}

TEST(SendFile, NamesAndLimits) {
  FakeDataChannel dc;
  // "   " trims to empty and "x/.." reduces to "..", so both become "file.bin". The empty file
  // sends no chunk, so three messages arrive from the two calls.
  ASSERT_TRUE(SendFileOverDC(&dc, "   ", ""));
  ASSERT_TRUE(SendFileOverDC(&dc, "x/..", "1"));
  auto sent = dc.Sent();
  ASSERT_EQ(sent.size(), 3u);  // an empty file sends its metadata only
  EXPECT_EQ(sent[0], "FMD1{\"name\":\"file.bin\",\"size\":0}");
  EXPECT_EQ(sent[1], "FMD1{\"name\":\"file.bin\",\"size\":1}");

  auto no_channel = SendFileOverDC(nullptr, "a", "b");
  ASSERT_FALSE(no_channel);
  EXPECT_EQ(no_channel.error().message(), "nil DataChannel");

  // One byte over the limit is enough to be refused.
  std::string too_big(kMaxFileBytes + 1, '\0');
  auto big = SendFileOverDC(&dc, "big.iso", too_big);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "файл больше 64 МиБ");

  // Each refusal comes before any send, so the count stays at the three messages from the first
  // two calls.
  auto long_name = SendFileOverDC(&dc, std::string(12000, 'n'), "x");
  ASSERT_FALSE(long_name);
  EXPECT_EQ(long_name.error().message(), "слишком длинное имя файла");
  EXPECT_EQ(dc.SentCount(), 3u);

  // The fake refuses every send from here, so the metadata send fails and its error is returned.
  dc.RefuseSendsAfter(0);
  EXPECT_FALSE(SendFileOverDC(&dc, "a", "b"));
}

TEST(SendFile, TheLargestFileArrivesWhole) {
  FakeDataChannel dc;
  std::string data(kMaxFileBytes, '\0');
  // A different byte every 4096 positions makes chunks that arrive out of place or twice show up
  // as a content mismatch.
  for (size_t i = 0; i < data.size(); i += 4096) data[i] = char(i >> 12);
  ASSERT_TRUE(SendFileOverDC(&dc, "max.bin", data));

  std::string saved_name, saved;
  HostFileReceiver rx([&](const std::string& name, std::string_view bytes) {
    saved_name = name;
    saved = std::string(bytes);
    return base::Result<std::string>("/saved/" + name);
  });
  // Every message, the metadata and each chunk, must be consumed by the receiver.
  for (const auto& m : dc.Sent()) EXPECT_TRUE(rx.Feed(m));
  EXPECT_EQ(saved_name, "max.bin");
  EXPECT_TRUE(saved == data);
}

TEST(SendFile, ProgressAfterEachChunkAndAStopBetweenChunks) {
  FakeDataChannel dc;
  // Three full pieces plus 5 bytes give four chunks. The reports are cumulative, and the last
  // equals the file size.
  std::string data(3 * kChunkPieceSize + 5, 'p');
  std::vector<uint64_t> reports;
  ASSERT_TRUE(SendFileOverDC(&dc, "p.bin", data,
                             {.progress = [&](uint64_t sent) { reports.push_back(sent); }}));
  EXPECT_EQ(reports, (std::vector<uint64_t>{kChunkPieceSize, 2 * kChunkPieceSize,
                                            3 * kChunkPieceSize, data.size()}));

  // Stopped after the second chunk: nothing more goes out.
  dc.ClearSent();
  std::stop_source stop;
  auto sent = SendFileOverDC(&dc, "p.bin", data,
                             {.progress =
                                  [&](uint64_t n) {
                                    // The stop is requested from the report of the second chunk,
                                    // and the check before the third chunk sees it.
                                    if (n >= 2 * kChunkPieceSize) stop.request_stop();
                                  },
                              .stop = stop.get_token()});
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().Is(ErrSendStopped));
  EXPECT_EQ(dc.SentCount(), 3u);  // the metadata and two chunks

  // A stop while the send waits for room in a full channel ends the wait.
  dc.ClearSent();
  // A large buffered amount keeps the channel full, so the send waits before the metadata until
  // the other thread's stop ends the wait.
  dc.SetBufferedAmount(1 << 20);
  std::stop_source later;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    later.request_stop();
  });
  auto t0 = std::chrono::steady_clock::now();
  sent = SendFileOverDC(&dc, "p.bin", data, {.stop = later.get_token()});
  stopper.join();
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().Is(ErrSendStopped));
  // The five-second bound shows that the stop, not a timeout, ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(dc.SentCount(), 0u);
}

TEST(FileMeta, AtMostItsTwoMembers) {
  auto meta = decodeFileXferMeta(encodeFileXferMeta({"a.txt", 5}));
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->Name, "a.txt");
  EXPECT_EQ(meta->Size, 5);
  // A third member is refused even though name and size are valid.
  auto three = decodeFileXferMeta(R"({"name":"a.txt","size":5,"mtime":0})");
  ASSERT_FALSE(three);
  EXPECT_EQ(three.error().message(), "json: object with more than 2 members");
}

}  // namespace
}  // namespace p2p
