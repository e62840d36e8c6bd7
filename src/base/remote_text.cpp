#include "base/remote_text.h"

#include <algorithm>

#include "base/gofmt.h"
#include "base/utf8.h"

namespace base {
namespace {

constexpr size_t kMaxKeys = 1024;
// The key that keys beyond kMaxKeys share.
constexpr std::string_view kSharedKey = "…";

}  // namespace

std::string QuoteRemote(std::string_view s, size_t max_bytes) {
  max_bytes = std::max<size_t>(max_bytes, 40);
  std::string whole = Quote(s);
  if (whole.size() <= max_bytes) return whole;
  std::string mark = fmt::format("…(всего {} байт)", s.size());
  // Go's quoting escapes each character on its own, so the quote of a prefix is a prefix of the
  // quote (before its closing mark): add characters while the cut quote and the mark still fit.
  std::string out = "\"";
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    std::string one = Quote(s.substr(0, size_t(r.size)));
    std::string_view inner = std::string_view(one).substr(1, one.size() - 2);
    if (out.size() + inner.size() + 1 + mark.size() > max_bytes) break;
    out += inner;
    s.remove_prefix(size_t(r.size));
  }
  return out + "\"" + mark;
}

std::string QuoteRemoteID(std::string_view id) {
  bool number = id.size() == 9 &&
                std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
  return number ? std::string(id) : QuoteRemote(id);
}

LogRateLimiter::LogRateLimiter(size_t lines, std::chrono::steady_clock::duration window, Clock now)
    : lines_(lines), window_(window), now_(std::move(now)) {}

LogRateLimiter::Budget& LogRateLimiter::BudgetFor(std::string_view key,
                                                  std::chrono::steady_clock::time_point now) {
  if (auto it = budgets_.find(key); it != budgets_.end()) return it->second;
  if (budgets_.size() >= kMaxKeys) {
    // Forget the keys whose window has ended with nothing left to report.
    std::erase_if(budgets_, [&](const auto& kv) {
      return now - kv.second.start >= window_ && kv.second.dropped == 0;
    });
  }
  if (budgets_.size() >= kMaxKeys) key = kSharedKey;
  return budgets_.try_emplace(std::string(key), Budget{now}).first->second;
}

bool LogRateLimiter::Allow(std::string_view key) {
  auto now = now_();
  std::lock_guard lock(mu_);
  Budget& b = BudgetFor(key, now);
  if (now - b.start >= window_) {
    if (b.dropped > 0) base::Logf("{}: подавлено строк: {}", QuoteRemote(key), b.dropped);
    b = Budget{now};
  }
  if (b.used < lines_) {
    ++b.used;
    return true;
  }
  if (b.dropped++ == 0) {
    base::Logf("{}: …подавлено: больше {} строк за {}", QuoteRemote(key), lines_,
               FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(window_)));
  }
  return false;
}

}  // namespace base
