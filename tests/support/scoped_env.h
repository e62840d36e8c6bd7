// An environment variable set (or removed) for the life of the object; the previous value, or its
// absence, comes back afterwards. Values are UTF-8 on every platform. Not for tests whose threads
// read the environment while another test changes it.
#pragma once

#include <optional>
#include <string>

namespace testsupport {

class ScopedEnv {
 public:
  // `value` empty (std::nullopt) removes the variable.
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The platform calls behind ScopedEnv (one file per platform).
std::optional<std::string> GetEnv(const std::string& name);
void SetEnv(const std::string& name, const std::optional<std::string>& value);

}  // namespace testsupport
