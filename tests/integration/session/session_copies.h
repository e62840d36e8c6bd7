// What the multi-process session tests share: a copy of the program's session in a process of
// its own (velmira-session-driver) on a given velmira-signal, a fixture that starts that server
// for each case, and a dump of what a copy did for a failing test's message.
//
// Everything here opens sockets on loopback only: run it inside a loopback-only network namespace
// (scripts/test does; a test with OWN_NETWORK gets one per case).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/files.h"
#include "session_driver.h"
#include "signal_server_process.h"

namespace sessiontests {

inline constexpr char kHostID[] = "100200300";
inline constexpr char kViewerID[] = "222222222";
inline constexpr char kReady[] = "Готово — можно принимать входящие и подключаться к другим";
inline constexpr char kLost[] = "Переподключение к сети… Предыдущие сеансы закрыты.";
inline constexpr char kCode[] = "Ключ42";

inline std::string Dump(const testsupport::SessionDriver& d) {
  return d.Transcript();
}

// A copy with peer number `id` (and the driver options `args`), connected to `server`.
inline std::unique_ptr<testsupport::SessionDriver> Copy(
    const testsupport::SignalServerProcess& server, const std::string& id,
    std::vector<std::string> args = {}) {
  std::vector<std::string> all{"--peer-id", id, "--signaling", server.WsURL()};
  all.insert(all.end(), args.begin(), args.end());
  auto d = std::make_unique<testsupport::SessionDriver>(all);
  EXPECT_TRUE(d->WaitForStatus(kReady, std::chrono::seconds(20))) << Dump(*d);
  return d;
}

// `n` bytes that differ along the whole file (so a chunk out of place shows), written to `path`.
inline std::string WriteVariedFile(const std::string& path, size_t n) {
  std::string bytes(n, '\0');
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    bytes[i] = char(x);
  }
  EXPECT_TRUE(base::WriteFile(path, bytes, 0644));
  return bytes;
}

// A fresh velmira-signal for every case, on a port of its own; a case may replace server_ (a
// server started again on the same port). Copies a case starts go before the server does.
class CopiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = testsupport::SignalServerProcess::Start();
    ASSERT_TRUE(server) << server.error().message();
    server_ = std::move(*server);
  }

  // A copy with peer number `id` (and the driver options `args`), connected to this case's server.
  std::unique_ptr<testsupport::SessionDriver> Copy(const std::string& id,
                                                   std::vector<std::string> args = {}) {
    return sessiontests::Copy(*server_, id, std::move(args));
  }

  std::unique_ptr<testsupport::SignalServerProcess> server_;
};

}  // namespace sessiontests
