// Error values of the whole program.
//
// An Error is an immutable message with an optional wrapped cause. Copies share one identity,
// so a package-level error such as storage::ErrBadSignature can be recognised after it has been
// returned, copied or wrapped: err.Is(ErrBadSignature). Errors are cheap to copy and safe to share
// between threads.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace base {

class Error {
 public:
  // A new error with its own identity.
  explicit Error(std::string message);
  // A new error whose text is `message` and whose cause is `cause` (the `%w` of the format
  // texts): Is() looks through it to the cause.
  Error(std::string message, const Error& cause);

  const std::string& message() const { return node_->message; }
  // The wrapped cause, or nullptr.
  const Error* cause() const { return node_->cause ? &*node_->cause : nullptr; }

  // True when this error, or any error it wraps, is `target` (shares its identity).
  bool Is(const Error& target) const;
  // Same identity as `other` (not: same text).
  bool SameAs(const Error& other) const { return node_ == other.node_; }

 private:
  struct Node {
    std::string message;
    std::unique_ptr<Error> cause;
  };
  std::shared_ptr<const Node> node_;
};

template <class T>
using Result = tl::expected<T, Error>;
using Status = tl::expected<void, Error>;

inline tl::unexpected<Error> Fail(Error e) { return tl::unexpected<Error>(std::move(e)); }
inline tl::unexpected<Error> Fail(std::string message) {
  return tl::unexpected<Error>(Error(std::move(message)));
}
template <class... Args>
tl::unexpected<Error> Failf(fmt::format_string<Args...> f, Args&&... args) {
  return tl::unexpected<Error>(Error(fmt::format(f, std::forward<Args>(args)...)));
}

// "prefix" + cause's text, keeping cause (a format text ending in %w).
inline Error Wrap(std::string_view prefix, const Error& cause) {
  return Error(std::string(prefix) + cause.message(), cause);
}

// The file-does-not-exist identity. Errors of file operations on a missing path wrap it.
extern const Error ErrNotExist;
// The invalid-argument identity (a value outside what an operation accepts).
extern const Error ErrInvalid;
// The file-already-exists identity (an exclusive create found something at the path).
extern const Error ErrExist;

// An error of a system call on a path, worded like "open /a/b: no such file or directory".
// ENOENT wraps ErrNotExist, EEXIST wraps ErrExist.
Error SystemError(std::string_view op, std::string_view path, int errno_value);

}  // namespace base

template <>
struct fmt::formatter<base::Error> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const base::Error& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};
