// Fatal faults and stack traces on Windows: the unhandled-exception filter (access violations and
// the other structured exceptions) and abort().
#include <fmt/format.h>
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "app/crash_platform.h"

namespace app::platform {
namespace {

constexpr USHORT kMaxFrames = 62;  // CaptureStackBackTrace's limit on older systems

// Set once by InstallFatalHandlers and read by both OnUnhandledException and OnAbort; it stays
// null until then.
FatalHandler fatal_handler = nullptr;

// Writes lower-case hex with a 0x prefix, so 255 becomes "0xff"; 32 bytes fit any 64-bit value.
std::string Hex(unsigned long long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", v);
  return buf;
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  std::string what = "fatal exception " + Hex(record->ExceptionCode) + " at address " +
                     Hex(reinterpret_cast<unsigned long long>(record->ExceptionAddress));
  fatal_handler(what);
  // Reached only if the handler returns; this value tells the system to run its own handler, which
  // ends the process.
  return EXCEPTION_EXECUTE_HANDLER;
}

void OnAbort(int) {
  fatal_handler("abort()");
}

}  // namespace

void InstallFatalHandlers(FatalHandler on_fatal) {
  fatal_handler = on_fatal;
  SetUnhandledExceptionFilter(OnUnhandledException);
  std::signal(SIGABRT, OnAbort);
}

std::string CaptureStackTrace() {
  void* frames[kMaxFrames];
  // Skips no frames, so frame #0 is this function; addresses are printed raw, with no symbol
  // names.
  USHORT n = CaptureStackBackTrace(0, kMaxFrames, frames, nullptr);
  std::string out;
  for (USHORT i = 0; i < n; ++i) {
    out += fmt::format("#{} {}\n", i, Hex(reinterpret_cast<unsigned long long>(frames[i])));
  }
  return out;
}

std::string CurrentExceptionTypeName() {
  // Returns the same fixed text whatever exception is active.
  return "неизвестного типа";
}

}  // namespace app::platform
