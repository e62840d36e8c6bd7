/*
 * Prints the queue name with the caller's file and line to standard error, then aborts.
 */
#include "base/on_queue.h"

#include <cstdio>
#include <cstdlib>

namespace base::detail {

void WrongQueue(const char* queue, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: not on the queue %s\n", file, line, queue);
  std::abort();
}

}  // namespace base::detail
