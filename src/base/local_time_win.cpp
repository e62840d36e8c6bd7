#include <time.h>

#include "base/local_time.h"

namespace base {

LocalTime ToLocalTime(std::time_t t) {
  LocalTime out;
  if (localtime_s(&out.tm, &t) != 0) return out;
  // The runtime has no tm_gmtoff. Reading the local fields back as if they were UTC gives the
  // moment shifted by the offset in force at `t`, daylight saving included, which the zone's
  // standard bias (_get_timezone) would miss.
  std::tm copy = out.tm;
  std::time_t as_utc = _mkgmtime(&copy);
  if (as_utc != std::time_t(-1)) out.utc_offset_sec = long(as_utc - t);
  return out;
}

}  // namespace base
