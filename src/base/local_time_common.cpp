/*
 * Floors a clock time to whole seconds, then calls the platform's time_t form.
 */
#include "base/local_time.h"

namespace base {

LocalTime ToLocalTime(std::chrono::system_clock::time_point t) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
  return ToLocalTime(std::time_t(secs));
}

}  // namespace base
