// Log lines about what remote parties (peers, servers, clients of our server) send.
//
// Text that came from outside reaches the log only as a short escaped quote, so it can neither
// forge a line (a line feed followed by a time stamp) nor fill the log; and the lines one remote
// party causes are rate-limited, so a flood of bad messages costs the log a few lines a minute.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/log.h"

namespace base {

inline constexpr size_t kMaxRemoteQuoteBytes = 200;

// `s` in Go's %q form (see Quote), at most `max_bytes` bytes long. A text whose quote is longer
// is cut on a character boundary and marked with its length: "начало текста"…(всего 5000 байт).
// `max_bytes` below 40 counts as 40, room for the mark.
std::string QuoteRemote(std::string_view s, size_t max_bytes = kMaxRemoteQuoteBytes);

// An identifier from outside, such as a peer number: as it is when it is nine ASCII digits (the
// form of every valid peer number, which can neither forge nor hide anything), else QuoteRemote,
// so that "111111111x" or a number with a line feed never reads like a number in the log.
std::string QuoteRemoteID(std::string_view id);

// At most `lines` log lines per key in each window of `window`, counted from a key's first line.
// The first line over the limit is replaced by one summary, `"key": …подавлено: больше N строк
// за 1m0s`; the key's next line after its window is preceded by `"key": подавлено строк: M`.
// Keys name the remote party (a peer number, an address) or the kind of line; they are quoted
// in the summaries. At most 1024 keys are remembered: beyond that, keys whose window has ended
// are forgotten, and when none has, new keys share one common budget.
// Thread-safe.
class LogRateLimiter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  LogRateLimiter(size_t lines, std::chrono::steady_clock::duration window,
                 Clock now = &std::chrono::steady_clock::now);

  // Whether a line for `key` may be written now. Writes the summaries itself.
  bool Allow(std::string_view key);

  // Log(operands...) when Allow(key).
  template <class... Args>
  void Log(std::string_view key, const Args&... operands) {
    if (Allow(key)) base::Log(operands...);
  }

  template <class... Args>
  void Logf(std::string_view key, fmt::format_string<Args...> f, Args&&... args) {
    if (Allow(key)) base::Logf(f, std::forward<Args>(args)...);
  }

 private:
  struct Budget {
    std::chrono::steady_clock::time_point start;
    size_t used = 0;
    size_t dropped = 0;
  };
  Budget& BudgetFor(std::string_view key, std::chrono::steady_clock::time_point now);

  const size_t lines_;
  const std::chrono::steady_clock::duration window_;
  const Clock now_;
  std::mutex mu_;
  std::map<std::string, Budget, std::less<>> budgets_;
};

}  // namespace base
