/*
 * Tests QuoteRemote, QuoteRemoteID and LogRateLimiter. They cover escaping of line breaks, cuts on
 * character boundaries with the length mark, the bare form of nine-digit IDs, and per-key rate
 * limits driven by a clock moved by hand.
 */
#include "base/remote_text.h"

#include <gtest/gtest.h>

#include "base/gofmt.h"
#include "base/utf8.h"

namespace base {
namespace {

using std::chrono::seconds;

// Walks the text one decoded rune at a time. A cut through the middle of a multi-byte character
// leaves an invalid rune at the end.
bool ValidUTF8(std::string_view s) {
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    if (!r.valid) return false;
    s.remove_prefix(size_t(r.size));
  }
  return true;
}

TEST(QuoteRemote, AForgedLineStaysOnItsLine) {
  std::string forged = "evil.txt\n2026/12/15 12:00:00.000000 forged";
  std::string q = QuoteRemote(forged);
  EXPECT_EQ(q, "\"evil.txt\\n2026/12/15 12:00:00.000000 forged\"");
  EXPECT_EQ(q.find('\n'), std::string::npos);
  // Other ways of breaking or hiding a line are escaped as well.
  EXPECT_EQ(QuoteRemote("a\rb\x1b[2Jc\u2028d\u202ee"), "\"a\\rb\\x1b[2Jc\\u2028d\\u202ee\"");
}

TEST(QuoteRemote, ShortTextsAreGoQuotes) {
  for (std::string_view s :
       {std::string_view(""), std::string_view("report.pdf"),
        std::string_view("отчёт \"2026\".txt"), std::string_view("\xff\xfe")}) {
    EXPECT_EQ(QuoteRemote(s), Quote(s));
  }
}

TEST(QuoteRemote, LongTextsAreCutOnACharacterAndMarked) {
  struct Case {
    const char* name;
    std::string text;
  };
  std::vector<Case> cases = {
      {"ASCII", std::string(5000, 'a')},
      {"Cyrillic (two bytes each)",
       [] {
         std::string s;
         for (int i = 0; i < 300; ++i) s += "ж";
         return s;
       }()},
      {"escapes (four bytes each)", std::string(300, '\x01')},
      {"invalid bytes", std::string(300, '\xff')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string q = QuoteRemote(c.text);
    EXPECT_LE(q.size(), kMaxRemoteQuoteBytes);
    // The cut loop stops only when the next character's quote no longer fits. No case has a
    // character that quotes to more than four bytes, so the result must end close to the limit.
    EXPECT_GT(q.size(), kMaxRemoteQuoteBytes - 8) << "cut no shorter than the last character";
    std::string mark = "\"…(всего " + std::to_string(c.text.size()) + " байт)";
    ASSERT_GE(q.size(), mark.size());
    EXPECT_EQ(q.substr(q.size() - mark.size()), mark);
    // What stands before the mark is the quote of a prefix of the text.
    std::string inner = q.substr(0, q.size() - mark.size() + 1);
    bool is_prefix_quote = false;
    for (size_t n = 0; n <= c.text.size() && !is_prefix_quote; ++n) {
      is_prefix_quote = Quote(std::string_view(c.text).substr(0, n)) == inner;
    }
    EXPECT_TRUE(is_prefix_quote) << q;
    EXPECT_TRUE(ValidUTF8(q));
  }
}

TEST(QuoteRemote, TheLimitIsExact) {
  std::string fits(kMaxRemoteQuoteBytes - 2, 'x');  // with its two quote marks: 200 bytes
  EXPECT_EQ(QuoteRemote(fits), Quote(fits));
  std::string over = fits + "x";
  EXPECT_NE(QuoteRemote(over), Quote(over));
  EXPECT_LE(QuoteRemote(over).size(), kMaxRemoteQuoteBytes);
  EXPECT_LE(QuoteRemote(std::string(1000, 'y'), 10).size(), 40u) << "a tiny limit counts as 40";
}

TEST(QuoteRemoteID, OnlyNineDigitsStandBare) {
  EXPECT_EQ(QuoteRemoteID("012345678"), "012345678");
  for (std::string_view id : {"111111111x", "11111111", "1111111111", "", "111 111 111",
                              "१२३४५६७८९", "111111111\n2026/12/15 forged"}) {
    EXPECT_EQ(QuoteRemoteID(id), QuoteRemote(id)) << id;
  }
}

// A clock the test moves by hand.
struct FakeClock {
  std::chrono::steady_clock::time_point t{};
  // The lambda captures this, so the FakeClock must outlive the limiter that holds it. t starts at
  // the clock's epoch.
  LogRateLimiter::Clock fn() {
    return [this] { return t; };
  }
};

TEST(LogRateLimiter, LinesOverTheLimitGiveOneSummaryThenACount) {
  FakeClock clock;
  LogRateLimiter limit(3, seconds(60), clock.fn());
  LogCapture log;
  for (int i = 0; i < 10; ++i) limit.Log("111222333", "line", i);
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{"line 0", "line 1", "line 2",
                                      "\"111222333\": …подавлено: больше 3 строк за 1m0s"}));
  log.Clear();
  clock.t += seconds(59);
  limit.Log("111222333", "still", "quiet");
  EXPECT_TRUE(log.Lines().empty());
  clock.t += seconds(1);
  // Now 60 seconds have passed since the window opened, so it has ended. The 8 dropped lines (7
  // plus the quiet one at 59 seconds) are reported before this line passes.
  limit.Log("111222333", "next", "minute");
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{"\"111222333\": подавлено строк: 8", "next minute"}));
}

TEST(LogRateLimiter, KeysHaveBudgetsOfTheirOwn) {
  FakeClock clock;
  LogRateLimiter limit(1, seconds(60), clock.fn());
  LogCapture log;
  limit.Logf("a", "from {}", "a");
  limit.Logf("a", "from {}", "a again");
  limit.Logf("b", "from {}", "b");
  EXPECT_EQ(log.Count("from "), 2u);
  EXPECT_TRUE(log.Contains("from b"));
  // A key that is itself remote text is quoted in the summaries.
  limit.Log("x\ny", "one");
  // This second line goes over the limit of 1 and brings the summary. Its quoted key shows the
  // line feed as an escaped \n.
  limit.Log("x\ny", "two");
  EXPECT_TRUE(log.Contains("\"x\\ny\": …подавлено"));
  for (const auto& line : log.Lines()) EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST(LogRateLimiter, ManyKeysShareABudgetOnceTheTableIsFull) {
  FakeClock clock;
  LogRateLimiter limit(1, seconds(60), clock.fn());
  LogCapture log;
  for (int i = 0; i < 1024; ++i) EXPECT_TRUE(limit.Allow("key" + std::to_string(i)));
  // No stored window has ended, so no key is forgotten and new1 gets the shared budget's single
  // line.
  EXPECT_TRUE(limit.Allow("new1")) << "the first newcomer opens the shared budget";
  EXPECT_FALSE(limit.Allow("new2")) << "the second shares it";
  EXPECT_EQ(log.Count("…подавлено"), 1u);
  // Once the old windows have ended, their keys make room again.
  clock.t += seconds(60);
  // All 1024 old keys now have ended windows with nothing dropped, so they are erased. The shared
  // entry stays because it dropped new2, and new3 gets a budget of its own.
  EXPECT_TRUE(limit.Allow("new3"));
}

}  // namespace
}  // namespace base
