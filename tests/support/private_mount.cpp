/*
 * Moves the process into its own mount namespace, with every mount there made private recursively,
 * and mounts size-limited tmpfs file systems that are detached on destruction. Errors come back
 * with errno text.
 */
#include "private_mount.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

base::Status EnterPrivateMountNamespace() {
  if (::unshare(CLONE_NEWNS) != 0) {
    return base::Failf(
        "unshare(CLONE_NEWNS): {} — run the test inside `unshare -rn` (scripts/test does it)",
        std::strerror(errno));
  }
  // Nothing mounted here may reach the namespace the test came from.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return base::Failf("mount --make-rprivate /: {}", std::strerror(errno));
  }
  return {};
}

base::Result<std::unique_ptr<TmpfsMount>> TmpfsMount::Mount(const std::string& dir,
                                                             uint64_t bytes) {
  // E.g. bytes 1048576 gives "size=1048576,mode=0755", which caps the tmpfs at that many bytes.
  std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    return base::Failf("mount -t tmpfs -o {} tmpfs {}: {}", options, dir, std::strerror(errno));
  }
  return std::unique_ptr<TmpfsMount>(new TmpfsMount(dir));
}

// MNT_DETACH unmounts at once even while files stay open; the result is not checked.
TmpfsMount::~TmpfsMount() {
  ::umount2(dir_.c_str(), MNT_DETACH);
}

}  // namespace testsupport
