/*
 * Tests SetCurrentThreadName on POSIX by reading the name back with pthread_getname_np, and checks
 * that a named SerialExecutor's thread carries its name.
 */
#include "base/thread_name.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <string>
#include <thread>

#include "base/serial_executor.h"

namespace base {
namespace {

std::string CurrentName() {
  char buf[64] = {};
  pthread_getname_np(pthread_self(), buf, sizeof buf);
  return buf;
}

// Names a fresh thread and joins it before returning, so the test thread's own name never changes
// and `seen` is read only after the write.
std::string NameSetOnNewThread(std::string_view name) {
  std::string seen;
  std::thread t([&] {
    SetCurrentThreadName(name);
    seen = CurrentName();
  });
  t.join();
  return seen;
}

TEST(SetCurrentThreadName, KeepsWhatFitsAndCutsAtCharacterBoundaries) {
  EXPECT_EQ(NameSetOnNewThread("host-frames"), "host-frames");
  // The ASCII name keeps only its first 15 bytes.
  EXPECT_EQ(NameSetOnNewThread("a-very-long-thread-name"), "a-very-long-thr");
  // Seven two-byte letters fill 14 bytes; the eighth would split across the limit.
  EXPECT_EQ(NameSetOnNewThread("отправитель"), "отправи");
}

TEST(SerialExecutor, NamesItsThread) {
  SerialExecutor ex("pictures-in");
  std::promise<std::string> name;
  ex.Post([&] { name.set_value(CurrentName()); });
  auto f = name.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(f.get(), "pictures-in");
}

}  // namespace
}  // namespace base
