#include <pthread.h>

#include <string>

#include "base/thread_name.h"
#include "base/utf8.h"

namespace base {

void SetCurrentThreadName(std::string_view name) {
  // Linux keeps 15 bytes and a terminator, and refuses a longer name outright.
  constexpr size_t kMaxBytes = 15;
  size_t keep = 0;
  while (keep < name.size()) {
    size_t next = keep + size_t(DecodeRune(name.substr(keep)).size);
    if (next > kMaxBytes) break;
    keep = next;
  }
  pthread_setname_np(pthread_self(), std::string(name.substr(0, keep)).c_str());
}

}  // namespace base
