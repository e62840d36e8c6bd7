// Faults around a running session between copies in processes of their own (real velmira-signal,
// real WebRTC peers): the signaling server killed and started again on its port, a viewer process
// killed in the middle of a file, and a host whose Downloads folder is a full small file system.
//
// Each case runs in a loopback-only network namespace of its own (OWN_NETWORK); the process also
// moves into a mount namespace of its own at start, where the full-disk case mounts its tmpfs.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "private_mount.h"
#include "session_copies.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using namespace sessiontests;
using testsupport::SessionDriver;

constexpr char kHost[] = "100200300";
constexpr char kViewer[] = "222222222";
constexpr char kNextViewer[] = "333333333";
constexpr char kControlling[] = "Подключено к 100 200 300 — щёлкните по экрану для управления";

base::Status private_mounts = base::Fail("not entered");

class PrivateMounts : public ::testing::Environment {
 public:
  void SetUp() override { private_mounts = testsupport::EnterPrivateMountNamespace(); }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new PrivateMounts);

// The names in a folder, sorted; "(missing)" when it cannot be read.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return {"(missing)"};
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The "peers <count> <numbers…>" answer of `d` to a "peers" command sent now.
std::string Peers(SessionDriver& d) {
  size_t before = d.Count("peers ");
  d.Send("peers");
  if (!d.WaitFor("peers ", 5s, before + 1)) return "no answer";
  std::string last;
  for (const std::string& l : d.Lines()) {
    if (l.rfind("peers ", 0) == 0) last = l;
  }
  return last;
}

// A ping on the viewer's connection and its echo.
bool PingRoundTrip(SessionDriver& viewer) {
  size_t echoes = viewer.Count("echo ");
  viewer.Send("ping");
  return viewer.WaitFor("echo ", 10s, echoes + 1);
}

class FaultTest : public CopiesTest {
 protected:
  // `viewer` connects to the host with the code and controls it; pictures arrive.
  void Connect(SessionDriver& viewer) {
    viewer.Send(std::string("connect ") + kHost + " " + kCode + " 0");
    ASSERT_TRUE(viewer.WaitForStatus(kControlling, 30s)) << Dump(viewer);
    ASSERT_TRUE(viewer.WaitFor("picture ", 15s)) << Dump(viewer);
  }

  // `n` bytes that differ along the whole file, written as `name` in the test's folder.
  std::string WriteFile(const std::string& name, size_t n) {
    return WriteVariedFile(files_.File(name), n);
  }

  testsupport::TempDir files_;
};

// The server dies as in a crash while a session streams. What the program promises: both copies
// notice at once, every session ends (even though its WebRTC link still works: a session lives
// only as long as the signaling connection it began on), the copies dial again with back-off, and
// once a server listens on the port again both are registered there and a new connection by
// number works as before.
TEST_F(FaultTest, ServerKilledMidSessionEndsItAndBothCopiesComeBackOnTheSamePort) {
  auto host = Copy(kHost, {"--host-code", kCode});
  auto viewer = Copy(kViewer);
  ASSERT_NO_FATAL_FAILURE(Connect(*viewer));
  ASSERT_TRUE(PingRoundTrip(*viewer)) << Dump(*viewer);

  const uint16_t port = server_->port();
  ASSERT_EQ(server_->Kill(), 128 + SIGKILL);
  for (SessionDriver* d : {host.get(), viewer.get()}) {
    ASSERT_TRUE(d->WaitForStatus(kLost, 10s)) << Dump(*d);
    EXPECT_EQ(d->LogCount("signaling ReadLoop завершён"), 1u) << Dump(*d);
  }
  ASSERT_TRUE(viewer->WaitFor("ui input off", 5s)) << Dump(*viewer);
  ASSERT_TRUE(viewer->WaitFor("ui clear", 5s)) << Dump(*viewer);
  EXPECT_EQ(Peers(*host), "peers 0");
  EXPECT_EQ(Peers(*viewer), "peers 0");
  // No more pictures once the session has ended.
  std::this_thread::sleep_for(500ms);
  const size_t pictures = viewer->Count("picture ");
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(viewer->Count("picture "), pictures) << Dump(*viewer);

  // Both dial into the void at least once before the server is back.
  for (SessionDriver* d : {host.get(), viewer.get()}) {
    ASSERT_TRUE(d->WaitForLog("signaling dial error:", 10s)) << Dump(*d);
  }
  auto again =
      testsupport::SignalServerProcess::Start({"--listen", "127.0.0.1:" + std::to_string(port)});
  ASSERT_TRUE(again) << again.error().message();
  server_ = std::move(*again);
  ASSERT_EQ(server_->port(), port);
  for (SessionDriver* d : {host.get(), viewer.get()}) {
    ASSERT_TRUE(d->WaitFor(std::string("ui status ") + kReady, 20s, 2)) << Dump(*d);
  }
  EXPECT_TRUE(server_->WaitForLog(std::string("registered ") + kHost, 5s));
  EXPECT_TRUE(server_->WaitForLog(std::string("registered ") + kViewer, 5s));
  // Each sees the other online through the new server.
  for (auto [d, other] : {std::pair{viewer.get(), kHost}, std::pair{host.get(), kViewer}}) {
    d->Send(std::string("online ") + other);
    ASSERT_TRUE(d->WaitFor(std::string("online ") + other, 10s)) << Dump(*d);
    EXPECT_EQ(d->Count(std::string("online ") + other + " 1"), 1u) << Dump(*d);
  }

  ASSERT_NO_FATAL_FAILURE(Connect(*viewer));
  const size_t now = viewer->Count("picture ");
  EXPECT_TRUE(viewer->WaitFor("picture ", 10s, now + 3)) << Dump(*viewer);
  EXPECT_TRUE(PingRoundTrip(*viewer)) << Dump(*viewer);
  viewer->Send(R"(input {"t":"kr","r":1103})");  // я
  EXPECT_TRUE(host->WaitFor("injected char U+044F", 10s)) << Dump(*host);
  EXPECT_EQ(Peers(*host), std::string("peers 1 ") + kViewer);
}

// The viewer's process is killed (SIGKILL: no goodbye on any channel) while its file is on the
// way. The host keeps nothing of it on disk, says in its log how much had arrived, and goes on
// serving; the next viewer's file arrives whole. The next viewer is either another computer, while
// the host still waits for the dead connection (which ends by its silence), or the same
// installation started again at once (same number and owner secret), whose new connection takes
// the dead one's place.
class KilledViewerTest : public FaultTest, public ::testing::WithParamInterface<bool> {
 protected:
  static bool SameInstallation() { return GetParam(); }
};

TEST_P(KilledViewerTest, LeavesNothingOfItsFileOnTheHostAndTheNextViewerIsServed) {
  auto host = Copy(kHost, {"--host-code", kCode});
  const std::string downloads = host->home() + "/Downloads";
  auto viewer = Copy(kViewer);
  ASSERT_NO_FATAL_FAILURE(Connect(*viewer));

  constexpr size_t kBig = size_t(64) << 20;  // the largest file a host takes
  WriteFile("big.bin", kBig);
  viewer->Send("file big.bin " + files_.File("big.bin"));
  ASSERT_TRUE(viewer->WaitFor("file progress", 30s)) << Dump(*viewer);
  ASSERT_TRUE(host->WaitForLog("filexfer: приём файла \"big.bin\"", 10s)) << Dump(*host);
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(::kill(viewer->pid(), SIGKILL), 0);
  const auto killed = std::chrono::steady_clock::now();
  EXPECT_EQ(viewer->Stop(), -1);
  EXPECT_EQ(viewer->Count("file saved"), 0u) << Dump(*viewer);

  std::unique_ptr<SessionDriver> next;
  std::string nextNumber = kNextViewer;
  if (SameInstallation()) {
    viewer->Restart({"--peer-id", kViewer, "--signaling", server_->WsURL()});
    ASSERT_TRUE(viewer->WaitForStatus(kReady, 20s)) << Dump(*viewer);
    next = std::move(viewer);
    nextNumber = kViewer;
  } else {
    next = Copy(kNextViewer);
  }
  ASSERT_NO_FATAL_FAILURE(Connect(*next));
  const std::string small = WriteFile("small.bin", 3 << 20);
  next->Send("file small.bin " + files_.File("small.bin"));
  // "file saved" comes only with the host's SHA-256 of what it wrote, equal to the sent one.
  ASSERT_TRUE(next->WaitFor("file saved small.bin", 30s)) << Dump(*next) << Dump(*host);
  EXPECT_TRUE(base::ReadFile(downloads + "/small.bin").value_or("missing") == small);

  // The dead connection ends, and its half file goes with it.
  const std::string dropped = "filexfer: файл \"big.bin\" не получен (соединение закрыто): пришло ";
  ASSERT_TRUE(host->WaitForLog(dropped, 45s)) << Dump(*host);
  const double noticed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
  std::smatch m;
  std::string line;
  for (const auto& l : host->Log()) {
    if (l.find(dropped) != std::string::npos) line = l;
  }
  static const std::regex amounts(R"(пришло (\d+) из (\d+) байт)");
  ASSERT_TRUE(std::regex_search(line, m, amounts)) << line;
  EXPECT_GT(std::stoull(m[1]), 0u) << line;
  EXPECT_LT(std::stoull(m[1]), kBig) << line;
  EXPECT_EQ(std::stoull(m[2]), kBig) << line;
  std::printf("viewer killed: the host dropped its half file (%s of %s bytes) %.1f s later\n",
              m[1].str().c_str(), m[2].str().c_str(), noticed);
  EXPECT_EQ(host->LogCount(dropped), 1u) << Dump(*host);
  EXPECT_EQ(Names(downloads), std::vector<std::string>{"small.bin"});
  EXPECT_EQ(host->LogCount("filexfer: сохранено:"), 1u) << Dump(*host);
  EXPECT_EQ(Peers(*host), "peers 1 " + nextNumber);
  EXPECT_TRUE(PingRoundTrip(*next)) << Dump(*next);
}

INSTANTIATE_TEST_SUITE_P(ViewerKilledMidFile, KilledViewerTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "SameInstallationBackAtOnce" : "AnotherViewerNext";
                         });

// The host's Downloads folder is a tmpfs of 1 MiB and a file of 2 MiB arrives: one log line names
// the failure, nothing of the file is left, the viewer (which speaks "file-confirm") hears that
// the file was not saved, and the session goes on: a ping comes back and a small file lands.
TEST_F(FaultTest, AFullDownloadsFolderFailsTheFileCleanlyAndTheSessionGoesOn) {
  ASSERT_TRUE(private_mounts) << private_mounts.error().message();
  auto host = Copy(kHost, {"--host-code", kCode});
  const std::string downloads = host->home() + "/Downloads";
  ASSERT_EQ(::mkdir(downloads.c_str(), 0755), 0);
  auto mounted = testsupport::TmpfsMount::Mount(downloads, 1 << 20);
  ASSERT_TRUE(mounted) << mounted.error().message();
  auto viewer = Copy(kViewer);
  ASSERT_NO_FATAL_FAILURE(Connect(*viewer));
  ASSERT_TRUE(viewer->WaitForLog("расширения: собеседник поддерживает v1: \"file-confirm\"", 10s))
      << Dump(*viewer);

  WriteFile("big.bin", 2 << 20);
  viewer->Send("file big.bin " + files_.File("big.bin"));
  ASSERT_TRUE(viewer->WaitFor("file error", 30s)) << Dump(*viewer) << Dump(*host);
  const std::string told =
      "file error удалённый компьютер не сохранил файл: не удалось сохранить файл: ";
  EXPECT_EQ(viewer->Count(told), 1u) << Dump(*viewer);
  EXPECT_EQ(viewer->Count("file error"), 1u) << Dump(*viewer);
  bool toldWhy = false;
  for (const auto& l : viewer->Lines()) {
    toldWhy = toldWhy || (l.rfind(told, 0) == 0 && l.find("no space left on device") != l.npos);
  }
  EXPECT_TRUE(toldWhy) << Dump(*viewer);

  ASSERT_TRUE(host->WaitForLog("filexfer: сохранение: ", 5s)) << Dump(*host);
  EXPECT_EQ(host->LogCount("filexfer: сохранение: "), 1u) << Dump(*host);
  std::string line;
  for (const auto& l : host->Log()) {
    if (l.find("filexfer: сохранение: ") != std::string::npos) line = l;
  }
  EXPECT_NE(line.find("no space left on device"), std::string::npos) << line;
  EXPECT_NE(line.find("файл \"big.bin\" не сохранён, на диске от него ничего не осталось"),
            std::string::npos)
      << line;
  EXPECT_EQ(Names(downloads), std::vector<std::string>{});

  // The session goes on.
  EXPECT_TRUE(PingRoundTrip(*viewer)) << Dump(*viewer);
  const std::string small = WriteFile("small.bin", 100 << 10);
  viewer->Send("file small.bin " + files_.File("small.bin"));
  ASSERT_TRUE(viewer->WaitFor("file saved small.bin", 30s)) << Dump(*viewer) << Dump(*host);
  EXPECT_TRUE(base::ReadFile(downloads + "/small.bin").value_or("missing") == small);
  EXPECT_EQ(Names(downloads), std::vector<std::string>{"small.bin"});
  EXPECT_EQ(viewer->Count("ui input off"), 0u) << Dump(*viewer);
  const size_t pictures = viewer->Count("picture ");
  EXPECT_TRUE(viewer->WaitFor("picture ", 10s, pictures + 2)) << Dump(*viewer);
}

}  // namespace
