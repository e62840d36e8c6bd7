/*
 * Table tests for screenSenderFromSettings. Each row stores a mode and the host's view-only switch
 * in default settings, then checks the resulting mode, frame rate and quality, the fixed 8 × 4
 * grid and 1920-pixel width, and whether input is ignored. Separate tests cover a null record and
 * the video switch with its codec.
 */
#include "session/screen_sender_settings.h"

#include <gtest/gtest.h>

namespace session {
namespace {

// One case: the mode as stored and the switch, then the mode, fps and quality expected.
struct Row {
  std::string stored_mode;
  bool host_viewer_only;
  std::string mode;
  int fps;
  int quality;
};

TEST(ScreenSenderFromSettings, FollowsTheStreamModeAndTheHostsViewOnlySwitch) {
  // Case and surrounding spaces do not matter (" Tiles ", "VIDEO"), but near misses such as "tile"
  // and "mjpeg" fall back to jpeg.
  const Row rows[] = {
      {"tiles", false, "tiles", 10, 90},   {" Tiles ", true, "tiles", 10, 90},
      {"video", false, "video", 8, 82},    {"VIDEO", true, "video", 8, 82},
      {"jpeg", false, "jpeg", 10, 85},     {"", true, "jpeg", 10, 85},
      {"mjpeg", false, "jpeg", 10, 85},    {"tile", false, "jpeg", 10, 85},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("stored mode \"" + r.stored_mode + "\"");
    storage::ProgramSettings s = storage::DefaultProgramSettings();
    s.StreamMode = r.stored_mode;
    s.HostViewerOnly = r.host_viewer_only;
    // Always set opposite to the host switch, so a result that followed this field would fail the
    // input check.
    s.OutboundViewerOnly = !r.host_viewer_only;  // the other switch plays no part
    host::ScreenSenderConfig c = screenSenderFromSettings(&s);
    EXPECT_EQ(c.Mode, r.mode);
    EXPECT_EQ(c.FPS, r.fps);
    EXPECT_EQ(c.Quality, r.quality);
    EXPECT_EQ(c.TileCols, 8);
    EXPECT_EQ(c.TileRows, 4);
    EXPECT_EQ(c.MaxWidth, 1920);
    EXPECT_EQ(c.IgnoreRemoteInput, r.host_viewer_only);
  }
}

TEST(ScreenSenderFromSettings, WithoutARecordStreamsWholeFramesAndTakesInput) {
  host::ScreenSenderConfig c = screenSenderFromSettings(nullptr);
  EXPECT_EQ(c.Mode, "jpeg");
  EXPECT_EQ(c.FPS, 10);
  EXPECT_EQ(c.Quality, 85);
  EXPECT_EQ(c.TileCols, 8);
  EXPECT_EQ(c.TileRows, 4);
  EXPECT_EQ(c.MaxWidth, 1920);
  EXPECT_FALSE(c.IgnoreRemoteInput);
  EXPECT_TRUE(c.Video);
  EXPECT_EQ(c.VideoCodec, p2p::VideoCodec::VP8);
}

TEST(ScreenSenderFromSettings, TakesTheVideoSwitchAndCodec) {
  struct VideoRow {
    bool on;
    std::string codec;
    p2p::VideoCodec want;
  };
  // With video off, " VP9 " still yields VP9, since the codec is read regardless of the switch; an
  // unknown or empty codec yields VP8.
  const VideoRow rows[] = {{true, "vp8", p2p::VideoCodec::VP8},
                           {true, "vp9", p2p::VideoCodec::VP9},
                           {false, " VP9 ", p2p::VideoCodec::VP9},
                           {true, "h264", p2p::VideoCodec::VP8},
                           {true, "", p2p::VideoCodec::VP8}};
  for (const VideoRow& r : rows) {
    SCOPED_TRACE("codec \"" + r.codec + "\"");
    storage::ProgramSettings s = storage::DefaultProgramSettings();
    s.VideoStream = r.on;
    s.VideoCodec = r.codec;
    host::ScreenSenderConfig c = screenSenderFromSettings(&s);
    EXPECT_EQ(c.Video, r.on);
    EXPECT_EQ(c.VideoCodec, r.want);
  }
}

}  // namespace
}  // namespace session
