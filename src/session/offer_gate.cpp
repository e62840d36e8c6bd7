/*
 * Keeps one record per remote number in a map. Check only reads a record's pause and closure
 * times; WrongCode prunes the record's wrong codes, counts the new one and moves both times
 * forward; RightCode erases the record; forgetSome makes room before a new number is added.
 */
#include "session/offer_gate.h"

#include <algorithm>

namespace session {

offerGate::decision offerGate::Check(const std::string& remote, bool withCode,
                                     Clock::time_point now) const {
  auto it = records_.find(remote);
  if (it == records_.end()) return {};
  const record& r = it->second;
  // Closure is tested first, so an offer with a code during a closure gets codesClosed even while
  // a pause also runs.
  if (withCode && now < r.closedUntil) return {verdict::codesClosed, r.closedUntil - now};
  if (now < r.pausedUntil) return {verdict::pause, r.pausedUntil - now};
  return {};
}

size_t offerGate::WrongCode(const std::string& remote, Clock::time_point now, bool& closedNow) {
  closedNow = false;
  // Room is made only for a number not yet known; a known number is updated in place.
  if (!records_.contains(remote) && records_.size() >= kMaxNumbers) forgetSome(now);
  record& r = records_[remote];
  std::erase_if(r.wrong, [&](Clock::time_point t) { return now - t >= kCountedFor; });
  r.wrong.push_back(now);
  const size_t n = r.wrong.size();
  // 1 s for the first wrong code, doubled for each further one; the shift stops well before
  // it could overflow.
  Clock::duration pause = kFirstPause * (int64_t(1) << std::min<size_t>(n - 1, 20));
  r.pausedUntil = now + std::min<Clock::duration>(pause, kLongestPause);
  // Requiring now past closedUntil keeps further wrong codes from extending a running closure, so
  // closedNow marks only the one that starts it.
  if (n >= kCodesClosedAfter && now >= r.closedUntil) {
    r.closedUntil = now + kCodesClosedFor;
    closedNow = true;
  }
  return n;
}

void offerGate::RightCode(const std::string& remote) {
  records_.erase(remote);
}

void offerGate::forgetSome(Clock::time_point now) {
  std::erase_if(records_, [&](const auto& kv) {
    const record& r = kv.second;
    bool counted = !r.wrong.empty() && now - r.wrong.back() < kCountedFor;
    return !counted && now >= r.pausedUntil && now >= r.closedUntil;
  });
  if (records_.size() < kMaxNumbers) return;
  // Each record holds at least one wrong code, because WrongCode pushes one right after creating
  // it, so back() is valid here.
  auto oldest = std::min_element(records_.begin(), records_.end(), [](auto& a, auto& b) {
    return a.second.wrong.back() < b.second.wrong.back();
  });
  records_.erase(oldest);
}

}  // namespace session
