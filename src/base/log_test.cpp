/*
 * Tests of the logger: how operands become text, the two time-stamp shapes, switching standard
 * error off, and whole lines written by eight threads at once. Two tests point descriptor 2, or
 * the logger itself, at temporary files and then put them back, because the logger's state belongs
 * to the whole process.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace base {
namespace {

TEST(Log, OperandsJoinedBySingleSpaces) {
  LogCapture cap;
  Log("конфиг загружен, peerId=", "123456789");
  // An int, a bool, an Error's message and 2500 ms (formatted by FormatDuration as 2.5s) each
  // become one word.
  Log("a", 5, true, Error("boom"), std::chrono::milliseconds(2500));
  Log("one");
  // Logf goes through fmt; Quote adds the double quotes around the file name.
  Logf("filexfer: приём файла {} ({} байт)", Quote("x.txt"), 0);
  auto lines = cap.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "конфиг загружен, peerId= 123456789");
  EXPECT_EQ(lines[1], "a 5 true boom 2.5s");
  EXPECT_EQ(lines[2], "one");
  EXPECT_EQ(lines[3], "filexfer: приём файла \"x.txt\" (0 байт)");
}

TEST(Log, FloatOperandsLikeGo) {
  EXPECT_EQ(LogText(0.5), "0.5");
  EXPECT_EQ(LogText(123456.0), "123456");
  // An exponent of 6 switches to exponent form, and 0.00001 has an exponent of -5, below the -4
  // bound.
  EXPECT_EQ(LogText(1234567.0), "1.234567e+06");
  EXPECT_EQ(LogText(0.00001), "1e-05");
}

TEST(Log, TimestampFormat) {
  auto t = std::chrono::system_clock::now();
  std::regex with_us(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6} )");
  std::regex without(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  EXPECT_TRUE(std::regex_match(LogTimestamp(t, true), with_us));
  EXPECT_TRUE(std::regex_match(LogTimestamp(t, false), without));
}

// With standard error switched off, captures and the log file still get every line.
TEST(Log, StandardErrorCanBeSwitchedOff) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // The old descriptor 2 is kept so it can be put back; after dup2, writes to standard error land
  // in f.
  int saved = ::dup(2);
  ASSERT_GE(saved, 0);
  ASSERT_GE(::dup2(::fileno(f), 2), 0);
  LogCapture cap;
  SetLogToStandardError(false);
  Log("quiet line");
  SetLogToStandardError(true);
  Log("loud line");
  // Flushed before descriptor 2 is restored, so nothing still buffered ends up at the real
  // standard error.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::rewind(f);
  std::string text;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, f)) text.append(buf, n);
  std::fclose(f);
  EXPECT_EQ(text.find("quiet line"), std::string::npos);
  EXPECT_NE(text.find("loud line"), std::string::npos);
  // The capture gets both lines whatever the standard error setting.
  EXPECT_EQ(cap.Lines(), (std::vector<std::string>{"quiet line", "loud line"}));
}

// Lines from many threads reach the file whole, each with the microsecond prefix.
TEST(Log, WholeLinesUnderConcurrency) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // Redirecting also switches on microsecond time stamps, which the regex below requires.
  RedirectLogToFile(f);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) Log("thread", t, "line", i, std::string(100, char('a' + t)));
    });
  }
  for (auto& th : threads) th.join();
  // Detached before fclose so that later logging in this process does not write to a closed FILE.
  RedirectLogToFile(nullptr);
  std::fflush(f);
  std::rewind(f);
  std::regex line_re(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6} thread (\d) line \d+ ([a-h])+)");
  // A line is a 27-character stamp, a short middle and 100 letters, well under 512, so each fgets
  // reads exactly one line.
  char buf[512];
  int count = 0;
  while (std::fgets(buf, sizeof buf, f) != nullptr) {
    std::string line(buf);
    ASSERT_EQ(line.back(), '\n');
    line.pop_back();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, line_re)) << line;
    // The last 100 characters must all be the letter of the thread named on the same line, which
    // fails if lines interleave.
    EXPECT_EQ(line.substr(line.size() - 100), std::string(100, char('a' + (m[1].str()[0] - '0'))));
    ++count;
  }
  std::fclose(f);
  // 8 threads times 200 lines is 1600.
  EXPECT_EQ(count, 8 * 200);
}

}  // namespace
}  // namespace base
