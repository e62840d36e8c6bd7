#include "base/local_time.h"

#include <gtest/gtest.h>

namespace base {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, computed here without the C library.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

// The local fields minus the offset must give the moment back: this holds in every zone, in
// winter and in summer, so a missing daylight-saving hour or a sign error in the offset shows.
TEST(ToLocalTime, FieldsAndOffsetGiveTheMomentBack) {
  for (std::time_t t : {std::time_t(86400 * 3), std::time_t(1704067200) /* 2024-01-01 */,
                        std::time_t(1719835200) /* 2024-07-01 12:00 UTC */, std::time(nullptr)}) {
    LocalTime lt = ToLocalTime(t);
    int64_t local_secs =
        DaysFromCivil(lt.tm.tm_year + 1900, unsigned(lt.tm.tm_mon + 1), unsigned(lt.tm.tm_mday)) *
            86400 +
        lt.tm.tm_hour * 3600 + lt.tm.tm_min * 60 + lt.tm.tm_sec;
    EXPECT_EQ(local_secs - lt.utc_offset_sec, int64_t(t)) << t;
    EXPECT_LE(std::abs(lt.utc_offset_sec), 14 * 3600) << t;
  }
}

TEST(ToLocalTime, FractionsOfASecondCountToTheSecondBefore) {
  using namespace std::chrono;
  auto t = system_clock::time_point(seconds(1719835200)) + milliseconds(999);
  EXPECT_EQ(ToLocalTime(t).tm.tm_sec, ToLocalTime(std::time_t(1719835200)).tm.tm_sec);
}

}  // namespace
}  // namespace base
