// Readable stack frames from glibc's backtrace_symbols lines. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace app::platform {

// A C++ symbol name demangled ("_ZN3app3runEv" → "app::run()"); other names unchanged.
std::string Demangle(const char* symbol);

// "binary(_ZN3app3runEv+0x1c) [0x55d0c]" → "binary(app::run()+0x1c) [0x55d0c]"; a line without
// a mangled C++ symbol comes back unchanged.
std::string FormatStackFrame(std::string_view line);

}  // namespace app::platform
