/*
 * Checks that identity follows copies and wrapping but not equal text, and that SystemError words
 * its message and wraps ErrNotExist for ENOENT only.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace base {
namespace {

const Error kSentinel("sentinel");

TEST(Error, IdentitySurvivesCopiesAndWrapping) {
  Error copy = kSentinel;
  EXPECT_TRUE(copy.Is(kSentinel));
  Error same_text("sentinel");
  EXPECT_FALSE(same_text.Is(kSentinel));
  Error wrapped = Wrap("конфиг: ", copy);
  EXPECT_EQ(wrapped.message(), "конфиг: sentinel");
  EXPECT_TRUE(wrapped.Is(kSentinel));
  ASSERT_NE(wrapped.cause(), nullptr);
  EXPECT_TRUE(wrapped.cause()->SameAs(kSentinel));
  // Is only looks inward along causes, so the sentinel does not match the error that wraps it.
  EXPECT_FALSE(kSentinel.Is(wrapped));
}

TEST(Error, SystemErrorWrapsNotExist) {
  Error e = SystemError("open", "/nowhere/x", ENOENT);
  EXPECT_EQ(e.message(), "open /nowhere/x: no such file or directory");
  EXPECT_TRUE(e.Is(ErrNotExist));
  EXPECT_FALSE(SystemError("open", "/x", EACCES).Is(ErrNotExist));
}

}  // namespace
}  // namespace base
