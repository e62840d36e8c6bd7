/*
 * Fills the local fields with localtime_r and takes the offset from tm_gmtoff.
 */
#include <time.h>

#include "base/local_time.h"

namespace base {

LocalTime ToLocalTime(std::time_t t) {
  LocalTime out;
  localtime_r(&t, &out.tm);
  out.utc_offset_sec = out.tm.tm_gmtoff;
  return out;
}

}  // namespace base
