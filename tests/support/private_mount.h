// A mount namespace of the test process's own, for tests that put a small file system (a full
// disk) where a program they start writes: the mounts stay inside the test's namespace and vanish
// with it, whatever happens to the test.
//
// EnterPrivateMountNamespace is called once, from the main thread, before the test starts any
// thread or process: what it starts afterwards shares the new namespace. It needs the rights that
// `unshare -rn` (scripts/test, tests/support/own-network-namespace) gives; elsewhere it fails with
// the reason.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"

namespace testsupport {

base::Status EnterPrivateMountNamespace();

// A tmpfs of a given size mounted over an existing directory; detached when the object goes (a
// process that still has a file open there keeps it until it closes it). Not thread-safe.
class TmpfsMount {
 public:
  static base::Result<std::unique_ptr<TmpfsMount>> Mount(const std::string& dir, uint64_t bytes);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  const std::string& dir() const { return dir_; }

 private:
  explicit TmpfsMount(std::string dir) : dir_(std::move(dir)) {}
  std::string dir_;
};

}  // namespace testsupport
