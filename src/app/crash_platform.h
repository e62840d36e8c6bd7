// The platform side of the crash handler; one implementation file per platform.
#pragma once

#include <string>

namespace app::platform {

// Called on the failing thread with the failure's text; must not return.
using FatalHandler = void (*)(const std::string& what);

// Routes the platform's fatal faults (POSIX: SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, handled on
// an alternate stack so a stack overflow is reported too) to `on_fatal`. A second fault while
// `on_fatal` runs on the same thread ends the process the platform's default way.
void InstallFatalHandlers(FatalHandler on_fatal);

// The current thread's call stack, one frame a line, innermost first.
std::string CaptureStackTrace();

// The readable name of the type of the exception being handled (inside a catch block).
std::string CurrentExceptionTypeName();

}  // namespace app::platform
