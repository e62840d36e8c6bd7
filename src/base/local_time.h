// The local calendar time of a moment, with the zone offset in force then. One implementation per
// platform: the C library's localtime_r and tm_gmtoff on POSIX, the C runtime's localtime_s and
// _mkgmtime on Windows. Thread-safe (no shared buffer).
#pragma once

#include <chrono>
#include <ctime>

namespace base {

struct LocalTime {
  std::tm tm{};             // fields as localtime gives them (tm_year from 1900, tm_mon from 0)
  long utc_offset_sec = 0;  // local time minus UTC, daylight saving included: +10800 for UTC+3
};

// The local time of `t` (whole seconds; a fraction is cut off toward the past).
LocalTime ToLocalTime(std::time_t t);
LocalTime ToLocalTime(std::chrono::system_clock::time_point t);

}  // namespace base
