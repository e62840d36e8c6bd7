// Names for the program's own threads, shown by debuggers, crash dumps and `top -H`, and used by
// tests to see which of a component's threads are still alive.
#pragma once

#include <string_view>

namespace base {

// Names the calling thread. Longer names are cut to what the platform keeps (15 bytes on Linux,
// at a character boundary). Failures are ignored: a name is a diagnostic aid only.
void SetCurrentThreadName(std::string_view name);

}  // namespace base
