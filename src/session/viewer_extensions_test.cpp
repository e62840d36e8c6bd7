// The viewer's end of the monitor choice over a fake channel: the host's lists go to the window,
// bad ones do not, and the choice is sent only to a host that named "monitors".
#include "session/viewer_extensions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "fake_data_channel.h"

namespace session {
namespace {

using p2p::ext::MonitorInfo;

constexpr char kList[] =
    R"({"ext":"monitors","list":[{"index":0,"name":"LEFT","w":1600,"h":1200,"primary":true},)"
    R"({"index":1,"name":"","w":1280,"h":1024,"primary":false}]})";

struct Viewer {
  Viewer() {
    dc->SetState(p2p::ReadyState::Open);
    ext.Opened();
  }
  std::shared_ptr<testsupport::FakeDataChannel> dc =
      std::make_shared<testsupport::FakeDataChannel>();
  std::vector<std::vector<MonitorInfo>> lists;
  viewerExtensions ext{dc, {}, [this](std::vector<MonitorInfo> l) { lists.push_back(l); }};
  // What the viewer sent after its hello.
  std::vector<std::string> Sent() const {
    auto all = dc->SentText();
    return {all.begin() + (all.empty() ? 0 : 1), all.end()};
  }
};

TEST(ViewerMonitors, AHostThatNamedMonitorsGetsTheChoiceAndItsListsReachTheWindow) {
  base::LogCapture log;
  Viewer v;
  ASSERT_EQ(v.dc->SentText().size(), 1u);
  EXPECT_NE(v.dc->SentText()[0].find(R"("monitors")"), std::string::npos) << "named in the hello";
  v.ext.Feed(R"({"ext":"hello","v":1,"features":["monitors"]})");
  v.ext.Feed(kList);
  ASSERT_EQ(v.lists.size(), 1u);
  EXPECT_EQ(v.lists[0],
            (std::vector<MonitorInfo>{{0, "LEFT", 1600, 1200, true}, {1, "", 1280, 1024, false}}));
  // Lists the format refuses are logged and never shown.
  for (const char* bad : {R"({"ext":"monitors","list":[{"index":1,"w":10,"h":10}]})",
                          R"({"ext":"monitors","list":[{"index":0,"w":0,"h":10}]})",
                          R"({"ext":"monitors","list":"two"})"}) {
    v.ext.Feed(bad);
  }
  EXPECT_EQ(v.lists.size(), 1u);
  EXPECT_EQ(log.Count("расширения: monitors:"), 3u);
  v.ext.ChooseMonitor(1);
  EXPECT_EQ(v.Sent(), (std::vector<std::string>{R"({"ext":"monitor","index":1})"}));
}

TEST(ViewerMonitors, AHostThatNeverNamedMonitorsHearsNothingOfThem) {
  for (const char* hello : {"", R"({"ext":"hello","v":1,"features":["file-confirm"]})"}) {
    SCOPED_TRACE(hello);
    Viewer v;
    if (*hello != '\0') v.ext.Feed(hello);
    v.ext.Feed(kList);  // not agreed: ignored
    v.ext.ChooseMonitor(1);
    EXPECT_TRUE(v.lists.empty());
    EXPECT_TRUE(v.Sent().empty());
  }
}

}  // namespace
}  // namespace session
