// The life of connections between copies in processes of their own, over a real velmira-signal
// and real WebRTC peers: one outbound connection at a time, connecting again to the computer on
// screen, a host whose settings cannot be read, and a remote "number" that is not one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "session_copies.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using namespace sessiontests;
using testsupport::SessionDriver;

constexpr char kHostA[] = "100200300";
constexpr char kHostB[] = "400500600";
constexpr char kViewer[] = "222222222";

std::string Controlling(const std::string& shown) {
  return "Подключено к " + shown + " — щёлкните по экрану для управления";
}

// The index of the first output line of `d` that equals `line`, from `from` on; npos if none.
size_t IndexOf(const SessionDriver& d, const std::string& line, size_t from = 0) {
  auto lines = d.Lines();
  for (size_t i = from; i < lines.size(); ++i) {
    if (lines[i] == line) return i;
  }
  return std::string::npos;
}

class SessionLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = testsupport::SignalServerProcess::Start();
    ASSERT_TRUE(server) << server.error().message();
    server_ = std::move(*server);
  }

  // The table of `viewer`'s session: "peers <count> <numbers…>".
  static std::string Peers(SessionDriver& viewer) {
    size_t before = viewer.Count("peers ");
    viewer.Send("peers");
    EXPECT_TRUE(viewer.WaitFor("peers ", 5s, before + 1));
    std::string last;
    for (const auto& l : viewer.Lines()) {
      if (l.rfind("peers ", 0) == 0) last = l;
    }
    return last;
  }

  std::unique_ptr<testsupport::SignalServerProcess> server_;
};

TEST_F(SessionLifecycleTest, ConnectingToAnotherComputerEndsTheFirstConnection) {
  auto hostA = Copy(*server_, kHostA, {"--host-code", kCode});
  auto hostB = Copy(*server_, kHostB, {"--host-code", kCode});
  auto viewer = Copy(*server_, kViewer);

  viewer->Send(std::string("connect ") + kHostA + " " + kCode + " 0");
  ASSERT_TRUE(viewer->WaitForStatus(Controlling("100 200 300"), 30s)) << Dump(*viewer);
  ASSERT_TRUE(viewer->WaitFor("picture ", 15s)) << Dump(*viewer);
  ASSERT_TRUE(hostA->WaitForStatus(
      "входящее: подключено с 222 222 222 — передача экрана: стандарт (полные JPEG-кадры)", 10s))
      << Dump(*hostA);

  viewer->Send(std::string("connect ") + kHostB + " " + kCode + " 0");
  ASSERT_TRUE(viewer->WaitForStatus(Controlling("400 500 600"), 30s)) << Dump(*viewer);
  // A was ended first, as "Отключиться" ends it: view cleared, input detached.
  size_t ending = IndexOf(*viewer, "ui status Отключаемся от 100 200 300…");
  size_t next = IndexOf(*viewer, "ui status Подключаемся к 400 500 600…");
  ASSERT_NE(ending, std::string::npos) << Dump(*viewer);
  ASSERT_LT(ending, next) << Dump(*viewer);
  EXPECT_LT(IndexOf(*viewer, "ui clear", ending), next) << Dump(*viewer);
  EXPECT_LT(IndexOf(*viewer, "ui input off", ending), next) << Dump(*viewer);
  EXPECT_EQ(Peers(*viewer), std::string("peers 1 ") + kHostB);

  // A's host sees its viewer go as it did when a viewer disconnects: its channel closed, the
  // connection is not waited for as a network blip would be.
  ASSERT_TRUE(hostA->WaitFor(std::string("ui status ") + kReady, 20s, 2)) << Dump(*hostA);
  // The status comes with the channel's close; the peer connection's own state may follow it.
  EXPECT_TRUE(hostA->WaitForLog("Connection state: closed", 10s)) << Dump(*hostA);
  EXPECT_EQ(hostA->LogCount("прервалась — ждём восстановления"), 0u) << Dump(*hostA);
  ASSERT_TRUE(viewer->WaitFor("picture ", 15s, viewer->Count("picture ") + 1));

  // "Отключиться" now reaches B.
  viewer->Send("disconnect");
  ASSERT_TRUE(viewer->WaitForStatus("Отключаемся от 400 500 600…", 10s)) << Dump(*viewer);
  ASSERT_TRUE(hostB->WaitFor(std::string("ui status ") + kReady, 20s, 2)) << Dump(*hostB);
  EXPECT_EQ(Peers(*viewer), "peers 0");
}

TEST_F(SessionLifecycleTest, ConnectingAgainToTheComputerOnScreenLeavesFilesAndDisconnectWorking) {
  auto host = Copy(*server_, kHostA, {"--host-code", kCode});
  auto viewer = Copy(*server_, kViewer);
  const std::string connect = std::string("connect ") + kHostA + " " + kCode + " 0";
  viewer->Send(connect);
  ASSERT_TRUE(viewer->WaitForStatus(Controlling("100 200 300"), 30s)) << Dump(*viewer);
  ASSERT_TRUE(viewer->WaitFor("picture ", 15s)) << Dump(*viewer);

  // A double-click on the card of the computer on screen.
  viewer->Send(connect);
  ASSERT_TRUE(viewer->WaitFor("ui status " + Controlling("100 200 300"), 30s, 2)) << Dump(*viewer);
  EXPECT_EQ(viewer->Count("ui status Отключаемся от 100 200 300…"), 1u);
  EXPECT_EQ(Peers(*viewer), std::string("peers 1 ") + kHostA);
  size_t pictures = viewer->Count("picture ");
  ASSERT_TRUE(viewer->WaitFor("picture ", 15s, pictures + 1)) << Dump(*viewer);

  testsupport::TempDir files;
  ASSERT_TRUE(base::WriteFile(files.File("note.txt"), "after reconnect", 0644));
  viewer->Send("file note.txt " + files.File("note.txt"));
  // Confirmed by the host over the new connection's extension channel.
  ASSERT_TRUE(viewer->WaitFor("file saved", 20s)) << Dump(*viewer);
  EXPECT_EQ(viewer->Count("file saved note.txt"), 1u) << Dump(*viewer);
  std::string landed = host->home() + "/Downloads/note.txt";
  for (int i = 0; i < 200 && !base::ReadFile(landed); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(base::ReadFile(landed).value_or("missing"), "after reconnect");

  viewer->Send(R"(input {"t":"kr","r":1103})");  // я
  ASSERT_TRUE(host->WaitFor("injected char U+044F", 10s)) << Dump(*host);

  viewer->Send("disconnect");
  ASSERT_TRUE(viewer->WaitFor("ui status Отключаемся от 100 200 300…", 10s, 2)) << Dump(*viewer);
  EXPECT_EQ(viewer->Count("ui status сессия уже закрыта"), 0u);
  EXPECT_EQ(viewer->Count("ui status Нет активного подключения к другому ПК"), 0u);
  EXPECT_EQ(Peers(*viewer), "peers 0");
}

TEST_F(SessionLifecycleTest, AHostWhoseSettingsCannotBeReadAsksAndOnlyShowsItsScreen) {
  auto host = Copy(*server_, kHostA, {"--host-code", kCode});
  auto viewer = Copy(*server_, kViewer);
  // A directory where the settings file should be cannot be read (root reads any file).
  std::string settings = host->dir() + "/app_settings.json";
  ASSERT_TRUE(std::filesystem::remove(settings));
  ASSERT_TRUE(std::filesystem::create_directory(settings));

  // The right code, and still the question.
  viewer->Send(std::string("connect ") + kHostA + " " + kCode + " 0");
  ASSERT_TRUE(
      host->WaitFor("ui dialog Входящее подключение|К вам подключается компьютер с ID 222 "
                    "222 222.",
                    15s))
      << Dump(*host);
  EXPECT_EQ(host->LogCount("входящее от 222222222: настройки не прочитаны ("), 1u) << Dump(*host);
  EXPECT_EQ(host->LogCount("код доступа совпал"), 0u);
  host->Send("dialog 0 allow");
  ASSERT_TRUE(viewer->WaitForStatus(Controlling("100 200 300"), 30s)) << Dump(*viewer);
  ASSERT_TRUE(viewer->WaitFor("picture ", 15s)) << Dump(*viewer);

  // View-only: the viewer's input reaches the host and is not performed.
  viewer->Send(R"(input {"t":"mm","x":0.5,"y":0.5})");
  viewer->Send(R"(input {"t":"md","x":0.5,"y":0.5,"b":0})");
  viewer->Send(R"(input {"t":"kr","r":1103})");
  ASSERT_TRUE(viewer->WaitFor("input sent", 5s, 3)) << Dump(*viewer);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(host->Count("injected"), 0u) << Dump(*host);
}

TEST_F(SessionLifecycleTest, AViewerWhoseNumberIsNotANumberIsShownAsText) {
  // Hand-made numbers need a server that lets them register.
  auto server = testsupport::SignalServerProcess::Start({"--allow-any-number"});
  ASSERT_TRUE(server) << server.error().message();
  auto host = Copy(**server, kHostA);
  auto odd = Copy(**server, "111111111x");

  odd->Send(std::string("connect ") + kHostA + " - 0");
  ASSERT_TRUE(host->WaitFor("ui dialog", 15s)) << Dump(*host);
  EXPECT_EQ(
      host->Count("ui dialog Входящее подключение|К вам подключается компьютер с ID "
                  "\"111111111x\".\\n\\nРазрешить доступ к вашему экрану?|Разрешить|Отказать"),
      1u)
      << Dump(*host);
  host->Send("dialog 0 allow");
  ASSERT_TRUE(host->WaitForStatus(
      "входящее: подключено с \"111111111x\" — передача экрана: стандарт (полные JPEG-кадры)", 30s))
      << Dump(*host);
  EXPECT_EQ(host->Count("ui status входящее: подключено с 111 111 111"), 0u);
}

}  // namespace
