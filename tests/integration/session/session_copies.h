// What the multi-process session tests share: a copy of the program's session in a process of
// its own (velmira-session-driver) on a given velmira-signal, and a dump of what a copy did for a
// failing test's message.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "session_driver.h"
#include "signal_server_process.h"

namespace sessiontests {

inline constexpr char kReady[] = "Готово — можно принимать входящие и подключаться к другим";
inline constexpr char kLost[] = "Переподключение к сети… Предыдущие сеансы закрыты.";
inline constexpr char kCode[] = "Ключ42";

inline std::string Dump(const testsupport::SessionDriver& d) {
  std::string out = "--- output\n";
  for (const auto& l : d.Lines()) out += l + "\n";
  out += "--- log\n";
  for (const auto& l : d.Log()) out += l + "\n";
  return out;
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

}  // namespace sessiontests
