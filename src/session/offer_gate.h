// The penalty for wrong access codes, per remote number: which incoming offers the host refuses
// before it compares a code or asks the person at this computer.
//
// After each wrong code the number's next offers are refused for a time that doubles with every
// wrong code counted (1 s, 2 s, 4 s … at most 5 min); wrong codes count for an hour. The tenth
// within an hour closes codes from that number for an hour: its offers with a code are refused
// unread (those without one still ask the person, after the pause). A right code clears the
// number's record.
//
// Plain bookkeeping over the times its caller passes in; used on the session queue only, so it
// takes no lock. At most kMaxNumbers numbers are remembered: beyond that the numbers whose record
// has run out are forgotten, then those with the oldest last wrong code.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace session {

class offerGate {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::seconds kFirstPause{1};
  static constexpr std::chrono::minutes kLongestPause{5};
  static constexpr std::chrono::hours kCountedFor{1};
  static constexpr size_t kCodesClosedAfter = 10;
  static constexpr std::chrono::hours kCodesClosedFor{1};
  static constexpr size_t kMaxNumbers = 4096;

  enum class verdict {
    pass,         // look at the offer
    pause,        // refused: a wrong code came from this number too recently
    codesClosed,  // refused: an offer with a code while codes from this number are closed
  };
  struct decision {
    verdict v = verdict::pass;
    Clock::duration left{};  // how long the refusal lasts from `now`
  };

  // What to do with an offer from `remote` (presenting a code or not) at `now`.
  decision Check(const std::string& remote, bool withCode, Clock::time_point now) const;

  // A wrong code came from `remote` at `now`. Returns how many wrong codes of the last hour that
  // makes; `closedNow` is set when this one closed codes from the number.
  size_t WrongCode(const std::string& remote, Clock::time_point now, bool& closedNow);

  // A right code came from `remote`: its record is cleared.
  void RightCode(const std::string& remote);

  size_t Numbers() const { return records_.size(); }

 private:
  struct record {
    std::vector<Clock::time_point> wrong;  // the last hour's wrong codes, oldest first
    Clock::time_point pausedUntil{};
    Clock::time_point closedUntil{};
  };
  void forgetSome(Clock::time_point now);

  std::map<std::string, record> records_;
};

}  // namespace session
