// A signaling server that stops answering without closing anything (frozen with SIGSTOP: its
// kernel still holds the TCP connections open) is noticed by the session through its WebSocket
// keep-alive — a ping every 20 s, given up when no pong came within 10 s — and the session goes
// through its usual loss and redial, reaching the server again once it runs (SIGCONT).
//
// The defaults are what is tested, so this takes about half a minute.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/files.h"
#include "session_driver.h"
#include "signal_server_process.h"

namespace {

using namespace std::chrono_literals;
using testsupport::SessionDriver;

constexpr char kReady[] = "Готово — можно принимать входящие и подключаться к другим";
constexpr char kLost[] = "Переподключение к сети… Предыдущие сеансы закрыты.";

std::string Dump(const SessionDriver& d) { return d.Transcript(); }

TEST(SignalingKeepAlive, AFrozenServerIsNoticedWithin35sAndRedialledWhenItRunsAgain) {
  auto started = testsupport::SignalServerProcess::Start();
  ASSERT_TRUE(started) << started.error().message();
  auto server = std::move(*started);
  SessionDriver host({"--peer-id", "100200300", "--signaling", server->WsURL()});
  ASSERT_TRUE(host.WaitForStatus(kReady, 20s)) << Dump(host);
  ASSERT_TRUE(server->WaitForLog("registered 100200300", 10s));
  // The session registers with its owner proof, made from a secret beside config.json.
  EXPECT_EQ(host.LogCount("register without ownerProof"), 0u) << Dump(host);
  EXPECT_TRUE(base::Exists(host.dir() + "/owner_secret.dat"));

  ASSERT_EQ(kill(server->pid(), SIGSTOP), 0);
  auto frozen = std::chrono::steady_clock::now();
  bool noticed =
      host.WaitForLog("signaling read error: websocket: no answer to ping within 10s", 40s);
  auto after = std::chrono::steady_clock::now() - frozen;
  kill(server->pid(), SIGCONT);
  ASSERT_TRUE(noticed) << Dump(host);
  EXPECT_LE(after, 35s) << std::chrono::duration_cast<std::chrono::seconds>(after).count();
  // The loss goes the usual way: every session closed, then a new dial.
  ASSERT_TRUE(host.WaitForStatus(kLost, 5s)) << Dump(host);

  // Running again, the server gets the host's registration back (its own owner proof takes the
  // number over from the old connection if the server has not dropped that one yet).
  ASSERT_TRUE(server->WaitForLog("registered 100200300", 30s, 2)) << Dump(host);
  ASSERT_TRUE(host.WaitFor(std::string("ui status ") + kReady, 10s, 2)) << Dump(host);
  EXPECT_EQ(host.Stop(), 0);
}

}  // namespace
