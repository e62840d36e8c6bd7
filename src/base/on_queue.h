// Debug-build checks that code runs on the queue it belongs to.
//
// Every object that lives on a queue says so in its header and checks it at its entry points with
// VELMIRA_DCHECK_ON(queue), where `queue` is anything with IsCurrent() (a SerialExecutor, Strand,
// WorkerPool or TimerService). A failed check ends the process with the place and the queue's
// expression on standard error. Builds with NDEBUG (the release builds) compile it to nothing.
#pragma once

namespace base::detail {
[[noreturn]] void WrongQueue(const char* queue, const char* file, int line);
}  // namespace base::detail

#ifdef NDEBUG
#define VELMIRA_DCHECK_ON(queue) ((void)0)
#else
#define VELMIRA_DCHECK_ON(queue) \
  ((queue).IsCurrent() ? (void)0 : ::base::detail::WrongQueue(#queue, __FILE__, __LINE__))
#endif
