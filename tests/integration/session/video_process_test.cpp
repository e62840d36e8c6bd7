// The video track between two copies of the connection controller in processes of their own, over
// a real velmira-signal, real WebRTC peers and the real extension channel (each copy with its own
// settings file): with video on at both ends the hellos agree on "video", the host offers the
// track and the viewer's view gets decoded pictures of the host's screen; with video off at either
// end neither side names it, nothing is offered and the pictures stay JPEG on the channel.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "session_copies.h"

namespace {

using namespace std::chrono_literals;
using namespace sessiontests;
using testsupport::SessionDriver;

constexpr char kOffered[] = "видеопоток: предлагаем";
constexpr char kRunning[] = "видеопоток: VP8 — картинка идёт видеодорожкой";

class VideoProcessTest : public CopiesTest {
 protected:
  // The viewer's output runs long with its decoded pictures: only its end.
  static std::string Dump(const SessionDriver& d) {
    std::string out = "--- output (last 60 lines)\n";
    auto lines = d.Lines();
    for (size_t i = lines.size() > 60 ? lines.size() - 60 : 0; i < lines.size(); ++i) {
      out += lines[i] + "\n";
    }
    out += "--- log\n";
    for (const auto& l : d.Log()) out += l + "\n";
    return out;
  }
};

// "decoded <w> <h> <r> <g> <b>" lines of the viewer.
std::vector<std::vector<int>> Decoded(const SessionDriver& viewer) {
  std::vector<std::vector<int>> out;
  for (const auto& l : viewer.Lines()) {
    if (l.rfind("decoded ", 0) != 0) continue;
    std::istringstream in(l.substr(8));
    std::vector<int> v(5);
    for (int& x : v) in >> x;
    out.push_back(v);
  }
  return out;
}

TEST_F(VideoProcessTest, TwoCopiesWithVideoOnNegotiateTheTrackAndTheViewerShowsItsPictures) {
  auto host = Copy(kHostID, {"--host-code", kCode, "--dialogs", "allow", "--video"});
  auto viewer = Copy(kViewerID, {"--video"});
  viewer->Send(std::string("connect ") + kHostID + " " + kCode + " 0");
  ASSERT_TRUE(viewer->WaitFor("ui input on", 30s)) << Dump(*viewer) << Dump(*host);
  ASSERT_TRUE(host->WaitForLog(kRunning, 15s)) << Dump(*host) << Dump(*viewer);
  // The stand-in screen changes five times a second: a few seconds of video pictures.
  for (int i = 0; i < 100 && Decoded(*viewer).size() < 10; ++i) std::this_thread::sleep_for(100ms);
  auto decoded = Decoded(*viewer);
  ASSERT_GE(decoded.size(), 10u) << Dump(*viewer);
  // The whole screen, its first bar red (VP8 moves colours by a few steps).
  const auto& last = decoded.back();
  EXPECT_EQ(last[0], 640);
  EXPECT_EQ(last[1], 360);
  EXPECT_NEAR(last[2], 220, 30);
  EXPECT_NEAR(last[3], 30, 30);
  EXPECT_NEAR(last[4], 30, 30);
  // Once the track runs, the host sends no more pictures on the channel.
  const size_t jpegs = viewer->Count("picture ");
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(viewer->Count("picture "), jpegs);
  EXPECT_EQ(viewer->LogCount("возврат к кадрам"), 0u) << Dump(*viewer);
  EXPECT_EQ(host->LogCount("возврат к кадрам"), 0u) << Dump(*host);
}

// Video off at the host, at the viewer, or at both: no offer, no video picture, JPEG pictures
// keep coming over the channel.
TEST_F(VideoProcessTest, VideoOffAtEitherEndKeepsThePicturesOnTheChannel) {
  // Numbers of their own per case: the server may still hold the last case's registrations.
  struct Case {
    const char* name;
    bool host_off, viewer_off;
    const char *host_id, *viewer_id;
  };
  for (const Case& c : {Case{"host off", true, false, "100200301", "222222221"},
                        Case{"viewer off", false, true, "100200302", "222222222"},
                        Case{"both off", true, true, "100200303", "222222223"}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> host_args{"--host-code", kCode, "--dialogs", "allow"};
    if (!c.host_off) host_args.push_back("--video");
    std::vector<std::string> viewer_args;
    if (!c.viewer_off) viewer_args.push_back("--video");
    auto host = Copy(c.host_id, host_args);
    auto viewer = Copy(c.viewer_id, viewer_args);
    viewer->Send(std::string("connect ") + c.host_id + " " + kCode + " 0");
    ASSERT_TRUE(viewer->WaitFor("ui input on", 30s)) << Dump(*viewer) << Dump(*host);
    // The hellos have been read by both sides once the viewer hears the host's.
    ASSERT_TRUE(viewer->WaitForLog("расширения: собеседник поддерживает", 10s)) << Dump(*viewer);
    ASSERT_TRUE(host->WaitForLog("расширения: собеседник поддерживает", 10s)) << Dump(*host);
    const size_t jpegs = viewer->Count("picture ");
    std::this_thread::sleep_for(2s);
    EXPECT_GT(viewer->Count("picture "), jpegs) << Dump(*viewer);
    EXPECT_EQ(viewer->Count("decoded "), 0u);
    EXPECT_EQ(host->LogCount(kOffered), 0u) << Dump(*host);
    viewer->Send("disconnect");
    viewer->Stop();
    host->Stop();
  }
}

}  // namespace
