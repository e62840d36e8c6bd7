// The video feature's port over a real extension channel, the peer's text messages fed to the
// channel as the connection's queue would: what arrives before Listen is kept and handed over in
// order, the features report follows the hellos, and nothing is sent to a peer that did not name
// the feature or never said hello.
#include "p2p/extension_port_adapter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "fake_data_channel.h"
#include "p2p/video_messages.h"

namespace p2p {
namespace {

using testsupport::FakeDataChannel;

// What the port reported, in order: "features 1|0" or the message's "ext".
struct Recorder {
  std::vector<std::string> got;
  ExtensionPort::Handlers Handlers() {
    return {.features = [this](bool both) { got.push_back(both ? "features 1" : "features 0"); },
            .message =
                [this](const base::json::Value& m) {
                  got.push_back(m.value("ext", std::string("?")));
                }};
  }
};

struct Connection {
  explicit Connection(std::vector<std::string> features = {"video"})
      : dc(std::make_shared<FakeDataChannel>()),
        ext(std::make_shared<ExtensionChannel>(dc, std::move(features))),
        port(VideoPortsOverExtensions()(ext)) {}
  void PeerSays(const std::string& json) { ext->Feed(json); }
  std::shared_ptr<FakeDataChannel> dc;
  std::shared_ptr<ExtensionChannel> ext;
  std::shared_ptr<ExtensionPort> port;
};

constexpr char kHelloVideo[] = R"({"ext":"hello","v":1,"features":["video","clipboard"]})";
constexpr char kHelloOther[] = R"({"ext":"hello","v":1,"features":["clipboard"]})";

TEST(ExtensionPortAdapter, KeepsWhatArrivesBeforeListenAndHandsItOverInOrder) {
  Connection c;
  c.PeerSays(kHelloVideo);
  c.PeerSays(R"({"ext":"video-answer","sdp":"v=0"})");
  c.PeerSays(R"({"ext":"clip","text":"not ours"})");  // another feature's type
  c.PeerSays(R"({"ext":"video-failed","reason":"x"})");
  Recorder r;
  c.port->Listen(r.Handlers());
  EXPECT_EQ(r.got, (std::vector<std::string>{"features 1", "video-answer", "video-failed"}));
  // After Listen, reports go straight to the handlers.
  c.PeerSays(R"({"ext":"video-offer","codec":"VP8","sdp":"v=0"})");
  EXPECT_EQ(r.got.back(), "video-offer");
}

TEST(ExtensionPortAdapter, SendsTheObjectWithItsTypeOnlyWhenBothNamedTheFeature) {
  Connection c;
  Recorder r;
  c.port->Listen(r.Handlers());
  // Before the peer's hello nothing goes out.
  EXPECT_FALSE(c.port->Send(BuildVideoAnswer("v=0")));
  c.PeerSays(kHelloVideo);
  EXPECT_EQ(r.got, std::vector<std::string>{"features 1"});
  ASSERT_TRUE(c.port->Send(BuildVideoOffer(VideoCodec::VP9, "v=0 sdp")));
  auto sent = c.dc->SentText();
  ASSERT_FALSE(sent.empty());
  auto parsed = ParseVideoMessage(base::json::Value::parse(sent.back()));
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(parsed->kind, VideoMessage::Kind::Offer);
  EXPECT_EQ(parsed->codec, VideoCodec::VP9);
  EXPECT_EQ(parsed->sdp, "v=0 sdp");
  // Not a message: nothing is sent.
  const size_t before = c.dc->SentText().size();
  EXPECT_FALSE(c.port->Send(base::json::Value::array()));
  EXPECT_FALSE(c.port->Send(base::json::Value{{"sdp", "v=0"}}));
  EXPECT_EQ(c.dc->SentText().size(), before);
}

// A peer that names other features gets a "no" and none of the feature's messages are taken from
// it; a peer that never says hello (an original copy) gets no report at all and nothing is sent.
TEST(ExtensionPortAdapter, APeerWithoutTheFeatureOrWithoutHelloGetsNothing) {
  {
    Connection c;
    Recorder r;
    c.port->Listen(r.Handlers());
    c.PeerSays(kHelloOther);
    c.PeerSays(R"({"ext":"video-offer","codec":"VP8","sdp":"v=0"})");
    EXPECT_EQ(r.got, std::vector<std::string>{"features 0"});
    EXPECT_FALSE(c.port->Send(BuildVideoAnswer("v=0")));
  }
  {
    Connection c;
    c.ext->SendHello();
    Recorder r;
    c.port->Listen(r.Handlers());
    c.PeerSays(R"({"ext":"video-offer","codec":"VP8","sdp":"v=0"})");
    EXPECT_TRUE(r.got.empty());
    EXPECT_FALSE(c.port->Send(BuildVideoAnswer("v=0")));
    EXPECT_EQ(c.dc->SentText().size(), 1u);  // the hello alone
  }
}

// The channel outlives a port its feature dropped (and the reverse): messages for it go nowhere.
TEST(ExtensionPortAdapter, ThePortAndTheChannelMayGoInEitherOrder) {
  Connection c;
  c.port.reset();
  c.PeerSays(kHelloVideo);
  c.PeerSays(R"({"ext":"video-answer","sdp":"v=0"})");
  Connection d;
  auto port = d.port;
  d.ext->Close();
  d.ext.reset();
  EXPECT_FALSE(port->Send(BuildVideoAnswer("v=0")));
}

}  // namespace
}  // namespace p2p
