/*
 * Checks the Go-compatible text forms against fixed expected strings. It covers duration units and
 * their h/m/s composition; quoting of quotes, controls, invalid bytes and U+00A0; and JSON floats
 * around 1e-6 and 1e21. It also checks the shape of RFC 3339 output without depending on the local
 * zone.
 */
#include "base/gofmt.h"

#include <gtest/gtest.h>

#include <chrono>

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(FormatDuration, MatchesGoTexts) {
  struct Case {
    std::chrono::nanoseconds d;
    const char* want;
  } cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {999ns, "999ns"},
      {1500ns, "1.5µs"},
      {23456789ns, "23.456789ms"},
      {1ms, "1ms"},
      {1s, "1s"},
      {2500ms, "2.5s"},
      {45s, "45s"},
      {30s, "30s"},
      {63250ms, "1m3.25s"},
      {2h, "2h0m0s"},
      {3723s + 1ns, "1h2m3.000000001s"},
      {-2500ms, "-2.5s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.d), c.want) << c.want;
}

TEST(Quote, EscapesLikeGo) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"report.pdf", R"("report.pdf")"},
      {"отчёт №1.txt", R"("отчёт №1.txt")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nnext\ttab", R"("line\nnext\ttab")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"bad\xff", R"("bad\xff")"},
      {"\x7f", R"("\x7f")"},
      {"nb\u00a0sp", R"("nb\u00a0sp")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

TEST(FormatJSONFloat, ShortestDigitsAndExponentRange) {
  EXPECT_EQ(FormatJSONFloat(0.5), "0.5");
  EXPECT_EQ(FormatJSONFloat(1), "1");
  EXPECT_EQ(FormatJSONFloat(0.1), "0.1");
  EXPECT_EQ(FormatJSONFloat(0.123456789), "0.123456789");
  // 1e20 is still written in fixed form; 1e21 is the first value with an exponent.
  EXPECT_EQ(FormatJSONFloat(1e20), "100000000000000000000");
  EXPECT_EQ(FormatJSONFloat(1e21), "1e+21");
  EXPECT_EQ(FormatJSONFloat(1e-7), "1e-7");
  EXPECT_EQ(FormatJSONFloat(0.000001), "0.000001");
}

TEST(FormatRFC3339Nano, FractionTrimmedAndZonePresent) {
  auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)) + 500ms;
  std::string s = FormatRFC3339Nano(t);
  ASSERT_GE(s.size(), 20u);
  EXPECT_EQ(s[4], '-');
  EXPECT_EQ(s[10], 'T');
  // 1700000000 is 20 seconds past a whole minute, so ":20.5" appears in any zone whose offset is
  // whole minutes.
  EXPECT_NE(s.find(":20.5"), std::string::npos) << s;
  // The text ends either in Z or in an offset ending "hh:mm".
  EXPECT_TRUE(s.back() == 'Z' || s[s.size() - 3] == ':') << s;
  auto whole = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
  // A zero fraction writes no point at all.
  EXPECT_EQ(FormatRFC3339Nano(whole).find('.'), std::string::npos);
}

}  // namespace
}  // namespace base
