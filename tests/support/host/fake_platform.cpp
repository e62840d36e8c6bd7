/*
 * Keeps the given capturer, injector and saver; each override returns the same stored object on
 * every call.
 */
#include "host/fake_platform.h"

namespace testsupport {

FakePlatform::FakePlatform(std::shared_ptr<screen::Capturer> capturer,
                           std::shared_ptr<remoteinput::Injector> injector, p2p::FileSaver saver)
    : capturer_(std::move(capturer)), injector_(std::move(injector)), saver_(std::move(saver)) {}

}  // namespace testsupport
