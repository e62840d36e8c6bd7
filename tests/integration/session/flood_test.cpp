// Floods against a host: a copy of the connection controller in a process of its own (real
// signaling client, real peers, real host objects) behind a real velmira-signal that lets
// everything through (no limits on connections, message rate or size: the host must hold by
// itself, whatever server it meets). Attackers are bare WebSocket clients that send what they
// like; the input flood comes from a second copy typing through a real connection into a real X
// server. What is asserted is what the host keeps: dialogs, threads and resident memory, read from
// /proc, and that it goes on serving afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process_stats.h"
#include "session_driver.h"
#include "signal_server_process.h"
#include "ws_test_client.h"
#include "xvfb.h"

namespace {

using namespace std::chrono_literals;
using testsupport::SessionDriver;
using testsupport::WsTestClient;

constexpr char kHostID[] = "100200300";
constexpr char kCode[] = "Ключ42";
constexpr char kReady[] = "Готово — можно принимать входящие и подключаться к другим";
constexpr long kMiB = 1024 * 1024;

using testsupport::ProcessStats;

ProcessStats Stats(pid_t pid) { return testsupport::ReadProcessStats(pid); }

std::string MiB(long bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / kMiB);
  return text;
}

// The last "dialogs <open> <shown>" answer of `host` to a "dialogs" command sent now.
std::pair<size_t, size_t> Dialogs(SessionDriver& host) {
  size_t before = host.Count("dialogs ");
  host.Send("dialogs");
  if (!host.WaitFor("dialogs ", 5s, before + 1)) return {SIZE_MAX, SIZE_MAX};
  std::string last;
  for (const std::string& l : host.Lines()) {
    if (l.rfind("dialogs ", 0) == 0) last = l;
  }
  std::pair<size_t, size_t> d;
  std::istringstream(last.substr(8)) >> d.first >> d.second;
  return d;
}

std::string Dump(const SessionDriver& d) { return d.Transcript(); }

std::string Offer(const std::string& code) {
  std::string payload = R"({"sdp":"v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\n")";
  if (!code.empty()) payload += R"(,"accessCode":")" + code + "\"";
  return std::string(R"({"type":"offer","target":")") + kHostID + R"(","payload":)" + payload +
         "}}";
}

std::string Candidate(size_t bytes) {
  return std::string(R"({"type":"ice","target":")") + kHostID +
         R"(","payload":{"candidate":"candidate:)" + std::string(bytes, 'x') + "\"}}";
}

class FloodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = testsupport::SignalServerProcess::Start({"--max-connections-per-ip", "0",
                                                           "--max-messages-per-second", "1000000",
                                                           "--max-message-bytes", "1048576"});
    ASSERT_TRUE(server) << server.error().message();
    server_ = std::move(*server);
  }

  std::unique_ptr<SessionDriver> Copy(const std::string& id, std::vector<std::string> args,
                                      std::vector<std::string> env = {}) {
    std::vector<std::string> all{"--peer-id", id, "--signaling", server_->WsURL()};
    all.insert(all.end(), args.begin(), args.end());
    auto d = std::make_unique<SessionDriver>(all, env);
    EXPECT_TRUE(d->WaitForStatus(kReady, 20s)) << Dump(*d);
    return d;
  }

  // `n` bare clients registered as 300000000, 300000001, ...
  std::vector<std::unique_ptr<WsTestClient>> Attackers(size_t n) {
    std::vector<std::unique_ptr<WsTestClient>> all;
    for (size_t i = 0; i < n; ++i) {
      auto c = std::make_unique<WsTestClient>();
      EXPECT_TRUE(c->Connect(server_->port()));
      EXPECT_TRUE(
          c->Write(R"({"type":"register","peerId":")" + std::to_string(300000000 + i) + "\"}"));
      all.push_back(std::move(c));
    }
    EXPECT_TRUE(server_->WaitForLog("registered 3", 20s, n));
    return all;
  }

  std::unique_ptr<testsupport::SignalServerProcess> server_;
};

// 900 offers in 10 s from 100 numbers, wrong codes and none: at most three dialogs at any time,
// threads flat, every dialog gone after its time; then a viewer with the code gets in.
TEST_F(FloodTest, NineHundredOffersLeaveAtMostThreeDialogsAndNoNewThreads) {
  auto host =
      Copy(kHostID, {"--host-code", kCode, "--dialogs", "wait", "--permission-timeout-ms", "3000"});
  std::this_thread::sleep_for(1s);
  const ProcessStats before = Stats(host->pid());

  auto attackers = Attackers(100);
  long peakThreads = before.threads;
  size_t mostOpen = 0;
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < 900; ++i) {
    ASSERT_TRUE(attackers[i % attackers.size()]->Write(Offer(i % 2 ? "Ключ41" : "")));
    std::this_thread::sleep_until(start + i * 11ms);
    if (i % 50 == 49) {
      peakThreads = std::max(peakThreads, Stats(host->pid()).threads);
      mostOpen = std::max(mostOpen, Dialogs(*host).first);
    }
  }
  const double floodSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto [openAtEnd, shown] = Dialogs(*host);
  const ProcessStats during = Stats(host->pid());

  for (auto& a : attackers) a->Drop();
  attackers.clear();
  std::this_thread::sleep_for(4s);  // the permission time (3 s) of the last dialogs, and some
  auto [openAfter, shownAfter] = Dialogs(*host);
  const ProcessStats after = Stats(host->pid());
  std::printf(
      "offer flood: 900 offers in %.1f s; host threads %ld before, %ld at most during, %ld after; "
      "dialogs at most %zu open (%zu shown in all), %zu open after; refusals logged %zu; "
      "RSS %s before, %s after\n",
      floodSeconds, before.threads, peakThreads, after.threads, std::max(mostOpen, openAtEnd),
      shownAfter, openAfter, host->LogCount("отклонено"), MiB(before.rssBytes).c_str(),
      MiB(after.rssBytes).c_str());

  EXPECT_LE(std::max(mostOpen, openAtEnd), 3u) << Dump(*host);
  EXPECT_LT(peakThreads, 40);
  EXPECT_LE(during.threads, before.threads + 2);
  EXPECT_EQ(openAfter, 0u);
  EXPECT_LE(after.threads, before.threads + 2);
  // Each dialog ended by its time; far fewer than 900 were ever shown.
  EXPECT_EQ(host->LogCount("отклонено: нет ответа за 3s"), shownAfter);
  EXPECT_LT(shownAfter, 30u);
  // One refusal line a minute per number at most (each with its count of held-back lines later).
  EXPECT_LE(host->LogCount("отклонено:"), 100u + shownAfter);

  // The host goes on serving: a viewer with the code is let in and sees the screen.
  auto viewer = Copy("222222222", {});
  viewer->Send(std::string("connect ") + kHostID + " " + kCode + " 0");
  EXPECT_TRUE(viewer->WaitFor("picture ", 30s)) << Dump(*viewer) << Dump(*host);
}

// 900 candidate messages of 60 KiB (and every tenth above the 64 KiB a candidate may have) from 30
// numbers, three of them with an offer waiting in a dialog, so their candidates are kept: the
// host's resident memory stays within 32 MiB of where it started.
TEST_F(FloodTest, NineHundredLargeCandidatesCostTheHostLessThan32MiB) {
  auto host = Copy(kHostID, {"--host-code", kCode, "--dialogs", "wait"});
  auto attackers = Attackers(30);
  for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(attackers[i]->Write(Offer("")));
  ASSERT_TRUE(host->WaitFor("ui dialog ", 10s, 3)) << Dump(*host);
  std::this_thread::sleep_for(1s);
  const ProcessStats before = Stats(host->pid());

  // Over 9 s: the server drops a receiver that falls 4 MiB behind, and the point is what the host
  // keeps of what it reads, not how fast it reads.
  long peak = before.rssBytes;
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < 900; ++i) {
    std::this_thread::sleep_until(start + i * 10ms);
    // Three in ten to the numbers whose offers wait (90 each, more than the 64 kept for one).
    size_t bytes = i % 10 == 9 ? 100 * 1024 : 60 * 1024;
    size_t from = i % 10 < 3 ? i % 3 : 3 + i % 27;
    ASSERT_TRUE(attackers[from]->Write(Candidate(bytes)));
    if (i % 30 == 29) peak = std::max(peak, Stats(host->pid()).rssBytes);
  }
  // A fourth offer after the candidates on every connection: once the host has refused it
  // (three wait already), the candidates ahead of it have been read.
  for (size_t i = 3; i < attackers.size(); ++i) ASSERT_TRUE(attackers[i]->Write(Offer("")));
  for (int i = 0; i < 100; ++i) {
    peak = std::max(peak, Stats(host->pid()).rssBytes);
    if (host->LogCount("ответа уже ждут 3 запроса") >= attackers.size() - 3) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(host->LogCount("ответа уже ждут 3 запроса"), attackers.size() - 3) << Dump(*host);
  std::this_thread::sleep_for(1s);
  const ProcessStats after = Stats(host->pid());
  std::printf(
      "ICE flood: 900 messages (810 of 60 KiB, 90 of 100 KiB, %.1f MiB in all); host RSS %s "
      "before, %s at most during, %s after (%+.1f MiB); threads %ld before, %ld after\n",
      (810.0 * 60 + 90.0 * 100) / 1024, MiB(before.rssBytes).c_str(), MiB(peak).c_str(),
      MiB(after.rssBytes).c_str(), double(after.rssBytes - before.rssBytes) / kMiB, before.threads,
      after.threads);

  EXPECT_EQ(host->LogCount("signaling read error"), 0u) << "the host must have read it all";
  EXPECT_LT(after.rssBytes - before.rssBytes, 32 * kMiB);
  EXPECT_LT(peak - before.rssBytes, 32 * kMiB);
  EXPECT_GE(host->LogCount("(больше 64 КиБ) отброшен"), 1u);
  EXPECT_GE(host->LogCount("уже ждут 64 кандидатов, новый отброшен"), 1u);
}

// A viewer types new characters far faster than the host's X server takes them (every new
// character costs the injector a keysym remapping): the host's inbox stops at 16 MiB, the
// connection is closed with a log line, the host's memory stays within 32 MiB of where it was
// while streaming, and the next viewer is served.
TEST_F(FloodTest, AViewerTypingFasterThanTheHostInjectsIsCutOffAt16MiB) {
  testsupport::Xvfb x({.width = 800, .height = 600});
  x.FillRoot(40, 90, 160);  // a black screen reads as a minimised remote session
  auto host = Copy(kHostID, {"--host-code", kCode, "--real-screen"}, {"DISPLAY=" + x.display()});
  auto viewer = Copy("222222222", {});
  viewer->Send(std::string("connect ") + kHostID + " " + kCode + " 0");
  ASSERT_TRUE(viewer->WaitFor("picture ", 30s)) << Dump(*viewer) << Dump(*host);
  ASSERT_TRUE(viewer->WaitFor("ui input on", 10s)) << Dump(*viewer);
  std::this_thread::sleep_for(2s);
  const ProcessStats before = Stats(host->pid());

  const std::string cut =
      "host-inbox: очередь сообщений зрителя больше 16 МиБ — соединение закрыто";
  // Typing stops when the view takes no more input; a loaded machine may need tens of seconds to
  // hand on the 60 000 or so events that fill 16 MiB.
  viewer->Send("type-flood 60");
  long peak = before.rssBytes;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < 65s && host->LogCount(cut) == 0) {
    peak = std::max(peak, Stats(host->pid()).rssBytes);
    std::this_thread::sleep_for(50ms);
  }
  const double cutAfter =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(viewer->WaitFor("type-flood ", 70s)) << Dump(*viewer);
  for (int i = 0; i < 20; ++i) {
    peak = std::max(peak, Stats(host->pid()).rssBytes);
    std::this_thread::sleep_for(100ms);
  }
  const ProcessStats after = Stats(host->pid());
  std::string flood;
  for (const auto& l : viewer->Lines()) {
    if (l.rfind("type-flood ", 0) == 0) flood = l;
  }
  std::printf(
      "input flood: %s (events handed on, why the flood ended); cut after %.1f s; "
      "host RSS %s before, %s at most, %s after (%+.1f MiB at most)\n",
      flood.c_str(), cutAfter, MiB(before.rssBytes).c_str(), MiB(peak).c_str(),
      MiB(after.rssBytes).c_str(), double(peak - before.rssBytes) / kMiB);

  EXPECT_EQ(host->LogCount(cut), 1u) << Dump(*host);
  EXPECT_LT(peak - before.rssBytes, 32 * kMiB);
  EXPECT_TRUE(host->WaitForStatus(kReady, 30s)) << Dump(*host);
  EXPECT_TRUE(viewer->WaitFor("ui input off", 30s)) << Dump(*viewer);

  // The host goes on serving.
  auto next = Copy("333333333", {});
  next->Send(std::string("connect ") + kHostID + " " + kCode + " 0");
  EXPECT_TRUE(next->WaitFor("picture ", 30s)) << Dump(*next) << Dump(*host);
}

}  // namespace
