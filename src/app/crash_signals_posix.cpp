// Fatal signals and stack traces on Linux (glibc).
#include <cxxabi.h>
#include <execinfo.h>
#include <fmt/format.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "app/crash_platform.h"
#include "app/stack_frame.h"

namespace app::platform {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kMaxFrames = 64;
// The whole report (log tail, files, the box helper) is made on this stack, so it is generous.
constexpr size_t kAltStackSize = 1024 * 1024;

FatalHandler fatal_handler = nullptr;

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGABRT:
      return "SIGABRT";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    default:
      return "signal";
  }
}

void OnFatalSignal(int sig, siginfo_t* info, void* /*context*/) {
  // SA_RESETHAND has restored the default action, so a fault inside the report ends the process.
  std::string what = fmt::format("fatal signal {} ({})", SignalName(sig), strsignal(sig));
  if (sig == SIGSEGV || sig == SIGBUS) what += fmt::format(" at address {}", info->si_addr);
  fatal_handler(what);
}

// Gives the calling thread a stack of its own for signal handlers, so a stack overflow can still
// be reported. Only the main thread gets one: it runs the whole window.
void InstallAltStack() {
  static void* stack_memory = std::malloc(kAltStackSize);  // lives as long as the process
  if (stack_memory == nullptr) return;
  stack_t ss{};
  ss.ss_sp = stack_memory;
  ss.ss_size = kAltStackSize;
  sigaltstack(&ss, nullptr);
}

}  // namespace

void InstallFatalHandlers(FatalHandler on_fatal) {
  fatal_handler = on_fatal;
  // backtrace() loads libgcc on its first call; do that now rather than inside a signal handler.
  void* warm_up[1];
  backtrace(warm_up, 1);
  InstallAltStack();
  struct sigaction sa {};
  sa.sa_sigaction = OnFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
}

std::string CaptureStackTrace() {
  void* frames[kMaxFrames];
  int n = backtrace(frames, kMaxFrames);
  std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames, n), std::free);
  std::string out;
  for (int i = 0; i < n; ++i) {
    std::string line = symbols ? FormatStackFrame(symbols.get()[i]) : fmt::format("{}", frames[i]);
    out += fmt::format("#{} {}\n", i, line);
  }
  return out;
}

std::string CurrentExceptionTypeName() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) return "?";
  return Demangle(type->name());
}

}  // namespace app::platform
