/*
 * Tests outboundDiag: how elapsed times are printed, and how lines reach both the diag file and
 * the program log with a time stamp. It also covers the verdict written on close, what happens to
 * lines after the close, repeated runs appending to one file, lines from several threads, and
 * matching ping echoes to their send times. The fixture opens the file in a temporary directory
 * for appending, reads it back split on line feeds, and strips each line's stamp before the text
 * is compared.
 */
#include "session/outbound_diag.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "base/files.h"
#include "base/log.h"
#include "temp_dir.h"

namespace session {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Elapsed text is cut, not rounded, to whole milliseconds and drops trailing zeros. For example
// 999,999ns gives "0s", 1,500,900,000ns is cut to 1.500s and printed "1.5s", and 63,250ms past a
// minute becomes "1m3.25s".
TEST(OutboundDiag, ElapsedIsCutToMillisecondsInDurationNotation) {
  const std::pair<std::chrono::nanoseconds, std::string> rows[] = {
      {0ns, "0s"},
      {999'999ns, "0s"},
      {1ms, "1ms"},
      {850'400'000ns, "850ms"},
      {999'999'999ns, "999ms"},
      {1s, "1s"},
      {1'500'900'000ns, "1.5s"},
      {12'345ms, "12.345s"},
      {45s, "45s"},
      {63'250ms, "1m3.25s"},
  };
  for (const auto& [d, want] : rows) {
    // The row's count in nanoseconds is streamed so a failure names the row that failed.
    EXPECT_EQ(outboundDiag::elapsedText(d), want) << d.count() << "ns";
  }
}

class OutboundDiagFile : public ::testing::Test {
 protected:
  // If the append-open fails, the test records a failure and the diag is built with a null file,
  // which the ping test also uses.
  std::shared_ptr<outboundDiag> Open(outboundDiag::Clock::time_point start) {
    auto f = base::OpenAppend(Path(), 0644);
    EXPECT_TRUE(f);
    return std::make_shared<outboundDiag>(f ? *f : nullptr, start);
  }
  std::string Path() const { return dir_.File(kDiagLogName); }
  // Every line must end in a line feed, so a trailing fragment fails the test instead of being
  // lost; a missing file reads as empty and gives no lines.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    std::string text = base::ReadFile(Path()).value_or("");
    size_t start = 0;
    while (start < text.size()) {
      size_t nl = text.find('\n', start);
      if (nl == std::string::npos) {
        ADD_FAILURE() << "unterminated line";
        break;
      }
      out.push_back(text.substr(start, nl - start));
      start = nl + 1;
    }
    return out;
  }
  // The text of a file line after its time stamp, which must be RFC 3339 local time with an
  // optional fraction of up to nine digits (no trailing zero) and the zone.
  static std::string Text(const std::string& line) {
    // Static, so the pattern is compiled once. The "^" anchors the search at the line start, and
    // everything after the "] " that ends the stamp is the text.
    static const std::regex stamp(
        R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?(Z|[+-]\d\d:\d\d)\] )");
    std::smatch m;
    if (!std::regex_search(line, m, stamp)) {
      ADD_FAILURE() << "no time stamp: " << line;
      // Returning the whole line lets the caller's comparison show what was found instead.
      return line;
    }
    return m.suffix();
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const std::string& l : Lines()) out.push_back(Text(l));
    return out;
  }

  testsupport::TempDir dir_;
};

TEST_F(OutboundDiagFile, WritesPlainAndStepLinesToTheFileAndTheProgramLog) {
  base::LogCapture log;
  // Starting 1500ms in the past makes the step read "+1.5" followed by up to two more digits, so
  // the step must be stamped between 1.500s and 1.599s.
  auto diag = Open(outboundDiag::Clock::now() - 1500ms);
  diag->logf("Проверка связи — старт");
  diag->logStep("ICE: checking");
  std::vector<std::string> texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Проверка связи — старт");
  EXPECT_TRUE(std::regex_match(texts[1], std::regex(R"(\[\+1\.5\d{0,2}s\] ICE: checking)")))
      << texts[1];
  // The same lines, with their time stamps and without the line feed, in the program log.
  std::vector<std::string> lines = Lines();
  // The program log must hold exactly the file's lines, stamps included.
  EXPECT_EQ(log.Lines(), lines);
  // The test expects the created file's mode to be exactly 0644.
  EXPECT_EQ(*base::PermissionBits(Path()), 0644u);
}

TEST_F(OutboundDiagFile, TheVerdictNamesSuccessOrTheFirstHint) {
  struct Case {
    bool connected;
    std::vector<std::string> hints;
    std::string verdict;
  };
  // A connected attempt reports success whatever hints were set; a failed one names only the first
  // hint, so the timeout hint is ignored; no hints gives the unknown verdict.
  const Case cases[] = {
      {true, {"ICE failed — x"}, kDiagSuccess},
      {false, {"ICE failed — x", "таймаут 45 с — y"}, std::string(kDiagFailurePrefix) + "ICE failed — x"},
      {false, {}, kDiagFailureUnknown},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    auto f = base::OpenAppend(dir.File("t.log"), 0644);
    ASSERT_TRUE(f);
    {
      // Scoped so the diag is gone before the file is read back below.
      outboundDiag diag(*f, outboundDiag::Clock::now());
      for (const auto& h : c.hints) diag.setFailHint(h);
      if (c.connected) diag.markConnected();
      // The file must end with exactly three lines ("---", the verdict, the closed marker), so the
      // second closeLog and the step after it must write nothing to it.
      diag.closeLog();
      diag.closeLog();  // only the first acts
      diag.logStep("после закрытия");
    }
    std::string text = base::ReadFile(dir.File("t.log")).value_or("");
    std::vector<std::string> got;
    for (size_t start = 0; start < text.size();) {
      size_t nl = text.find('\n', start);
      got.push_back(Text(text.substr(start, nl - start)));
      start = nl + 1;
    }
    EXPECT_THAT(got, ElementsAre("---", c.verdict, kDiagClosed));
  }
}

TEST_F(OutboundDiagFile, LinesAfterTheCloseReachOnlyTheProgramLog) {
  base::LogCapture log;
  auto diag = Open(outboundDiag::Clock::now());
  diag->closeLog();
  // Counted after the close, so the close's own lines are already included and only the later step
  // could change the count.
  size_t file_lines = Lines().size();
  diag->logStep("ping echo: seq=3 RTT=1ms");
  EXPECT_EQ(Lines().size(), file_lines);
  // "] [+" appears only where a stamp is followed by a step's elapsed prefix, so one match means
  // the step after the close reached the program log exactly once.
  EXPECT_EQ(log.Count("] [+"), 1u);
  EXPECT_TRUE(log.Contains("ping echo: seq=3 RTT=1ms"));
}

TEST_F(OutboundDiagFile, TwoTestsInARowAccumulateInOneFile) {
  for (int i = 0; i < 2; ++i) {
    auto diag = Open(outboundDiag::Clock::now());
    diag->logf(std::string(80, '='));
    diag->closeLog();
  }
  std::vector<std::string> texts = Texts();
  // Each run writes its separator and three close lines, so two runs give eight lines with
  // separators at 0 and 4; this holds only if the second Open appends rather than truncates.
  ASSERT_EQ(texts.size(), 8u);
  EXPECT_EQ(texts[0], std::string(80, '='));
  EXPECT_EQ(texts[4], std::string(80, '='));
}

// Four threads each write 50 steps, giving 200 lines. A torn or merged write would break either
// the count or the full-line pattern; the pattern's elapsed part allows no decimal point.
TEST_F(OutboundDiagFile, LinesFromSeveralThreadsStayWhole) {
  auto diag = Open(outboundDiag::Clock::now());
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) diag->logStep("поток " + std::to_string(t) + " строка " + std::to_string(i));
    });
  }
  for (auto& w : writers) w.join();
  std::vector<std::string> texts = Texts();
  ASSERT_EQ(texts.size(), 200u);
  for (const std::string& t : texts) {
    EXPECT_TRUE(std::regex_match(t, std::regex(R"(\[\+\d+m?s\] поток \d строка \d+)"))) << t;
  }
}

TEST(OutboundDiagPings, AnEchoFindsItsSendTimeOnce) {
  // A diag with a null file still tracks pings.
  outboundDiag diag(nullptr, outboundDiag::Clock::now());
  auto sent = outboundDiag::Clock::now();
  diag.pingSent(1, sent);
  diag.pingSent(2, sent + 5ms);
  // takePing removes what it returns: the second take of 2 finds nothing, an unknown 7 finds
  // nothing, and 1 keeps its own send time.
  EXPECT_EQ(diag.takePing(2), sent + 5ms);
  EXPECT_EQ(diag.takePing(2), std::nullopt);  // a repeated echo
  EXPECT_EQ(diag.takePing(7), std::nullopt);  // never sent
  EXPECT_EQ(diag.takePing(1), sent);
}

}  // namespace
}  // namespace session
