#include "app/stack_frame.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace app::platform {

std::string Demangle(const char* symbol) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(symbol, nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(symbol);
}

std::string FormatStackFrame(std::string_view line) {
  size_t open = line.find('(');
  if (open == std::string_view::npos) return std::string(line);
  size_t end = line.find_first_of("+)", open + 1);
  if (end == std::string_view::npos || end == open + 1) return std::string(line);
  std::string symbol(line.substr(open + 1, end - open - 1));
  // Only mangled C++ names: a short C name such as "f" would otherwise read as a type ("float").
  if (!symbol.starts_with("_Z")) return std::string(line);
  return std::string(line.substr(0, open + 1)) + Demangle(symbol.c_str()) +
         std::string(line.substr(end));
}

}  // namespace app::platform
