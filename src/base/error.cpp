/*
 * Builds errors as shared immutable nodes, so every copy holds the same node pointer, and maps
 * errno values from system calls onto the sentinel identities.
 */
#include "base/error.h"

#include <cerrno>
#include <cstring>

namespace base {

Error::Error(std::string message)
    : node_(std::make_shared<const Node>(Node{std::move(message), nullptr})) {}

Error::Error(std::string message, const Error& cause)
    : node_(std::make_shared<const Node>(Node{std::move(message), std::make_unique<Error>(cause)})) {}

bool Error::Is(const Error& target) const {
  // Walks the cause chain from this error inward; identity is the node pointer, so an error built
  // separately with the same text never matches.
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->node_ == target.node_) return true;
  }
  return false;
}

const Error ErrNotExist("file does not exist");
const Error ErrInvalid("invalid argument");
const Error ErrExist("file already exists");

Error SystemError(std::string_view op, std::string_view path, int errno_value) {
  // Worded like the C library, with a lower-case first letter, as Go's system errors read.
  std::string reason = std::strerror(errno_value);
  // Turns "No such file or directory" into "no such file or directory"; only an ASCII capital is
  // changed.
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = char(reason[0] - 'A' + 'a');
  std::string text = std::string(op) + " " + std::string(path) + ": " + reason;
  if (errno_value == ENOENT) return Error(std::move(text), ErrNotExist);
  if (errno_value == EINVAL) return Error(std::move(text), ErrInvalid);
  if (errno_value == EEXIST) return Error(std::move(text), ErrExist);
  return Error(std::move(text));
}

}  // namespace base
