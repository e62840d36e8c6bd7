/*
 * Sets a variable on construction and restores its earlier value, or its absence, on destruction.
 */
#include "scoped_env.h"

namespace testsupport {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), old_(GetEnv(name_)) {
  SetEnv(name_, value);
}

ScopedEnv::~ScopedEnv() {
  SetEnv(name_, old_);
}

}  // namespace testsupport
