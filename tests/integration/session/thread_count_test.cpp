// The threads of a host: a copy of the connection controller in a process of its own (real
// signaling client, real peers, real host objects, stand-in screen and input), idle and with three
// viewers connected, read from /proc. Every viewer may cost the host at most two threads of its
// own beyond what the WebRTC stack makes, and every thread of the program's own has a name.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "session_copies.h"

namespace {

using namespace std::chrono_literals;
using namespace sessiontests;
using testsupport::SessionDriver;

// Thread names of process `pid`, with how many threads carry each.
std::map<std::string, int> Threads(pid_t pid) {
  std::map<std::string, int> names;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(dir + "/" + e->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name)) ++names[name];
  }
  closedir(d);
  return names;
}

int Total(const std::map<std::string, int>& threads) {
  int n = 0;
  for (const auto& [name, count] : threads) n += count;
  return n;
}

std::string Describe(const std::map<std::string, int>& threads) {
  std::string s;
  for (const auto& [name, count] : threads) s += " " + name + "×" + std::to_string(count);
  return std::to_string(Total(threads)) + ":" + s;
}

// The threads the program names itself: the runtime's queues, the session's and the host
// objects'. Everything else in the driver is the WebRTC stack's, the signaling connection's
// network loop, or the driver's own stand-ins.
bool Ours(const std::string& name) {
  for (const char* prefix : {"signaling", "session", "io-", "timers", "pictures-in", "host-"}) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The WebRTC stack's: its three named threads, and those of the media engine (names cut to 15
// bytes by the kernel): a call's pacer per connection, its send controller and the encoder's queue
// per connection with a video track, one low-priority queue.
bool Stacks(const std::string& name) {
  for (const char* prefix :
       {"webrtc", "TaskQueuePacedS", "rtp_send_contro", "EncoderQueue", "rtc-low-prio"}) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

int CountOurs(const std::map<std::string, int>& threads) {
  int n = 0;
  for (const auto& [name, count] : threads) n += Ours(name) ? count : 0;
  return n;
}

// The host's threads idle and with one, two and three viewers connected; with `video` both sides
// have the video track on, and each count is read once that viewer's track runs.
struct Counts {
  std::map<std::string, int> idle;
  std::vector<std::map<std::string, int>> with;
};

void CountHostThreads(bool video, Counts& out) {
  auto server = testsupport::SignalServerProcess::Start();
  ASSERT_TRUE(server) << server.error().message();
  auto copy = [&](const std::string& id, std::vector<std::string> args) {
    if (video) args.push_back("--video");
    return Copy(**server, id, std::move(args));
  };
  auto host = copy(kHostID, {"--host-code", kCode});
  std::this_thread::sleep_for(500ms);
  out.idle = Threads(host->pid());
  std::printf("video %s; host, idle: %s\n", video ? "on" : "off", Describe(out.idle).c_str());

  // A first viewer brings up the WebRTC stack's own threads in the host; the counts that matter
  // are those of the two viewers that follow and of the third.
  std::vector<std::unique_ptr<SessionDriver>> viewers;
  for (const char* id : {"222222222", "333333333", "444444444"}) {
    viewers.push_back(copy(id, {}));
    viewers.back()->Send(std::string("connect ") + kHostID + " " + kCode + " 0");
    // With video the channel's first picture may never come: the track takes over while the
    // host still captures it.
    if (video) {
      ASSERT_TRUE(viewers.back()->WaitFor("decoded ", 30s)) << "viewer " << id << ": no video";
    } else {
      ASSERT_TRUE(viewers.back()->WaitFor("picture", 30s)) << "viewer " << id << " saw no picture";
    }
    std::this_thread::sleep_for(500ms);
    out.with.push_back(Threads(host->pid()));
    std::printf("host, %zu viewer(s): %s\n", out.with.size(), Describe(out.with.back()).c_str());
  }
  EXPECT_EQ(host->Count("ui status активных соединений"), 0u) << "a viewer went away";
  EXPECT_EQ(host->LogCount("картинка идёт видеодорожкой"), video ? 3u : 0u);
}

void ExpectOnlyOursAndTheStacks(const Counts& c) {
  for (size_t n = 0; n < c.with.size(); ++n) {
    EXPECT_LE(CountOurs(c.with[n]) - CountOurs(c.idle), 2 * int(n + 1))
        << "with " << n + 1 << " viewer(s): " << Describe(c.with[n]);
  }
  // Every thread the viewers added in the host is one the program named, or one of the stack's
  // (which it names itself, or the program names for it).
  for (const auto& [name, count] : c.with[2]) {
    int before = c.idle.count(name) > 0 ? c.idle.at(name) : 0;
    if (count > before) {
      EXPECT_TRUE(Ours(name) || Stacks(name)) << name;
    }
  }
}

// Without video, beyond the first viewer each costs the host its two threads and the pacer of its
// connection's media call (which gets a task when the call is made); the call's send controller
// and the encoder's queue never start.
TEST(ThreadCount, AViewerWithoutVideoCostsTheHostTwoThreadsOfItsOwnAndThePacer) {
  Counts c;
  CountHostThreads(false, c);
  if (HasFatalFailure()) return;
  ExpectOnlyOursAndTheStacks(c);
  EXPECT_EQ(Total(c.with[2]) - Total(c.with[1]), 3)
      << Describe(c.with[1]) << " / " << Describe(c.with[2]);
  EXPECT_EQ(Total(c.with[1]) - Total(c.with[0]), 3)
      << Describe(c.with[0]) << " / " << Describe(c.with[1]);
  for (const char* stack : {"rtp_send_contro", "EncoderQueue"}) {
    EXPECT_EQ(c.with[2].count(stack), 0u) << Describe(c.with[2]);
  }
}

// With the video track running the call's send controller and the encoder's queue start too.
TEST(ThreadCount, AViewerWithVideoCostsTheHostFiveThreads) {
  Counts c;
  CountHostThreads(true, c);
  if (HasFatalFailure()) return;
  ExpectOnlyOursAndTheStacks(c);
  EXPECT_EQ(Total(c.with[2]) - Total(c.with[1]), 5)
      << Describe(c.with[1]) << " / " << Describe(c.with[2]);
  EXPECT_EQ(Total(c.with[1]) - Total(c.with[0]), 5)
      << Describe(c.with[0]) << " / " << Describe(c.with[1]);
}

}  // namespace
