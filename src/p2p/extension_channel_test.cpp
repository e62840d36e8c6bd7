// The extension channel between two joined fake channels: the hello and what it agrees, what is
// never sent to a peer that did not say hello, messages that are ignored (and logged once), and
// messages too large for one text message travelling as parts.
#include "p2p/extension_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "base/crypto.h"
#include "base/json.h"
#include "base/log.h"
#include "fake_data_channel.h"

namespace p2p {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeDataChannel;

// Messages one side's handlers got, in order.
class Inbox {
 public:
  // The notify comes after the push, so a WaitFor on another thread rechecks and sees the new
  // count.
  void Add(const base::json::Value& m) {
    std::lock_guard lock(mu_);
    got_.push_back(m);
    cv_.notify_all();
  }
  // Returns false when fewer than `n` messages have arrived by `timeout`. The predicate also
  // counts messages that came before the call.
  bool WaitFor(size_t n, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return got_.size() >= n; });
  }
  // Returns a copy, so callers read it without holding mu_ while handlers keep adding.
  std::vector<base::json::Value> Got() {
    std::lock_guard lock(mu_);
    return got_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<base::json::Value> got_;
};

// One side: its fake channel, joined to the other side's, feeding text messages to its extension
// channel on the fake's delivery thread, as a connection's queue would.
struct Side {
  explicit Side(std::vector<std::string> features)
      : dc(std::make_shared<FakeDataChannel>()), ext(dc, std::move(features)) {}
  // Only text messages reach the extension channel; binary messages of the original protocol are
  // dropped here.
  void Listen() {
    dc->OnMessage([this](const DataChannelMessage& m) {
      if (!m.binary) ext.Feed(m.data);
    });
  }
  std::shared_ptr<FakeDataChannel> dc;
  ExtensionChannel ext;
  Inbox inbox;
};

// Wires both fakes together and starts both sides feeding their own extension channel.
void Join(Side& a, Side& b) {
  FakeDataChannel::Connect(a.dc, b.dc);
  a.Listen();
  b.Listen();
}

// Polls every 2 ms, for states that give no notification, such as PeerSaidHello.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(ExtensionChannel, HellosAgreeOnTheFeaturesBothNamed) {
  Side viewer({"clipboard", "file-confirm", "monitors"}), host({"file-confirm", "monitors", "x"});
  Join(viewer, host);
  std::atomic<int> heard{0};
  // Registered before the host's hello arrives, so it waits in on_hello_ and runs once on the
  // delivery thread when that hello is read.
  viewer.ext.OnHello([&] { ++heard; });
  viewer.ext.SendHello();
  host.ext.SendHello();
  ASSERT_TRUE(WaitUntil([&] { return viewer.ext.PeerSaidHello() && host.ext.PeerSaidHello(); }));
  EXPECT_EQ(heard, 1);
  // The hello as it goes on the wire.
  EXPECT_EQ(viewer.dc->SentText().at(0),
            R"({"ext":"hello","v":1,"features":["clipboard","file-confirm","monitors"]})");
  // The peer's list keeps its own order and includes "x", which this side never named.
  EXPECT_EQ(viewer.ext.PeerFeatures(), (std::vector<std::string>{"file-confirm", "monitors", "x"}));
  // A feature is agreed only when both sides named it. "clipboard" is the viewer's alone, "x" the
  // host's alone and "video" nobody's, and each side gives the same answer.
  struct Case {
    const char* feature;
    bool both;
  } cases[] = {{"file-confirm", true},
               {"monitors", true},
               {"clipboard", false},
               {"x", false},
               {"video", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(viewer.ext.Both(c.feature), c.both) << c.feature;
    EXPECT_EQ(host.ext.Both(c.feature), c.both) << c.feature;
  }
  // Registered after the hello came: runs at once.
  bool late = false;
  // The hello is already read here, so the callback runs at once on this thread.
  viewer.ext.OnHello([&] { late = true; });
  EXPECT_TRUE(late);
}

TEST(ExtensionChannel, APeerThatNeverSaysHelloGetsNothingButOurHello) {
  Side ours({"clipboard", "file-confirm"});
  auto original = std::make_shared<FakeDataChannel>();
  FakeDataChannel::Connect(ours.dc, original);
  ours.Listen();
  original->OnMessage([](const DataChannelMessage&) {});
  ours.ext.SendHello();
  // Binary messages of the original protocol change nothing.
  ASSERT_TRUE(original->Send("PNG1{\"seq\":1}"));
  // Gives the delivery thread time, since nothing here signals when it is done.
  std::this_thread::sleep_for(50ms);
  // Both features are this side's own, but with no peer hello Both is false, so Send refuses
  // before writing anything.
  for (const char* feature : {"clipboard", "file-confirm"}) {
    auto sent = ours.ext.Send(feature, "clip", base::json::Value{{"text", "секрет"}});
    EXPECT_FALSE(sent) << feature;
  }
  EXPECT_FALSE(ours.ext.PeerSaidHello());
  // The only text `ours` ever sent is its hello, and it sent no binary message at all.
  ASSERT_EQ(ours.dc->SentText().size(), 1u);
  EXPECT_TRUE(ours.dc->SentText()[0].starts_with(R"({"ext":"hello")"));
  EXPECT_TRUE(ours.dc->Sent().empty());
}

TEST(ExtensionChannel, MessagesReachTheirHandlerOnlyWhenTheirFeatureIsAgreed) {
  Side a({"clipboard", "monitors"}), b({"clipboard"});
  Join(a, b);
  b.ext.Handle("clipboard", "clip", [&](const base::json::Value& m) { b.inbox.Add(m); });
  b.ext.Handle("monitors", "monitor", [&](const base::json::Value& m) { b.inbox.Add(m); });
  a.ext.SendHello();
  b.ext.SendHello();
  ASSERT_TRUE(WaitUntil([&] { return a.ext.PeerSaidHello() && b.ext.PeerSaidHello(); }));

  // "monitors" is a's alone: a may not send it, and b ignores it when it comes anyway.
  EXPECT_FALSE(a.ext.Send("monitors", "monitor", {{"index", 1}}));
  base::LogCapture log;
  // Written raw on the fake, bypassing Send's agreement check. b has a handler for "monitor" but
  // still refuses the message and logs it.
  ASSERT_TRUE(a.dc->SendText(R"({"ext":"monitor","index":1})"));
  // The body's own "ext" member is dropped, so the message keeps the type "clip".
  ASSERT_TRUE(a.ext.Send("clipboard", "clip", {{"text", "Привет"}, {"ext", "not-this"}}));
  ASSERT_TRUE(b.inbox.WaitFor(1));
  // Leaves time for a wrongly delivered "monitor" message to arrive before counting.
  std::this_thread::sleep_for(50ms);
  auto got = b.inbox.Got();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(base::json::Marshal(got[0]), R"({"ext":"clip","text":"Привет"})");
  EXPECT_EQ(log.Count("без согласованной функции"), 1u);
}

TEST(ExtensionChannel, UnknownAndMalformedTextIsIgnoredAndLoggedOncePerKind) {
  Side a({"clipboard"}), b({"clipboard"});
  Join(a, b);
  b.ext.Handle("clipboard", "clip", [&](const base::json::Value& m) { b.inbox.Add(m); });
  a.ext.SendHello();
  b.ext.SendHello();
  ASSERT_TRUE(WaitUntil([&] { return a.ext.PeerSaidHello() && b.ext.PeerSaidHello(); }));
  base::LogCapture log;
  // Covers text that is not JSON, an array, no "ext", a non-string "ext", trailing text, a text
  // over kMaxTextMessage, two unknown types and a second hello.
  const std::string junk[] = {
      "not json",
      "[1,2]",
      R"({"text":"no type"})",
      R"({"ext":7})",
      R"({"ext":"clip","text":"one"} trailing)",
      std::string(R"({"ext":"clip","text":")") + std::string(kMaxTextMessage, 'x') + "\"}",
      R"({"ext":"future-thing","x":1})",
      R"({"ext":"another-future-thing"})",
      R"({"ext":"hello","v":1,"features":["monitors"]})",  // a second hello changes nothing
  };
  // The junk is sent twice; the second round adds no log line, because each kind is logged once
  // per connection.
  for (int round = 0; round < 2; ++round) {
    for (const auto& j : junk) ASSERT_TRUE(a.dc->SendText(j));
  }
  // Sent after the junk on the same channel. Messages are delivered in order, so its arrival means
  // all the junk was fed first.
  ASSERT_TRUE(a.ext.Send("clipboard", "clip", {{"text", "after"}}));
  ASSERT_TRUE(b.inbox.WaitFor(1));
  EXPECT_EQ(b.inbox.Got().size(), 1u);
  // The five unreadable texts share one kind and the two unknown types another, so 18 texts give 4
  // lines.
  EXPECT_EQ(log.Count("расширения:"), 4u);  // malformed, too big, unknown type, repeated hello
  EXPECT_EQ(log.Count("неизвестный тип \"future-thing\""), 1u);
  // The repeated hello named only "monitors" and changed nothing.
  EXPECT_EQ(b.ext.PeerFeatures(), std::vector<std::string>{"clipboard"});
  EXPECT_TRUE(b.ext.Both("clipboard"));
}

TEST(ExtensionChannel, HelloOfALaterVersionIsReadAndABadOneIgnored) {
  struct Case {
    const char* hello;
    bool read;
    std::vector<std::string> features;
  } cases[] = {
      {R"({"ext":"hello","v":3,"features":["clipboard",5,"",null,"monitors"],"new":{"a":1}})",
       true,
       {"clipboard", "monitors"}},
      {R"({"EXT":"hello","V":1,"Features":["clipboard"]})", true, {"clipboard"}},
      {R"({"ext":"hello","features":["clipboard"]})", false, {}},
      {R"({"ext":"hello","v":0,"features":["clipboard"]})", false, {}},
      {R"({"ext":"hello","v":1,"features":"clipboard"})", false, {}},
  };
  // Each case gets a fresh channel, and Feed is called directly, so the hello is read before the
  // checks. Accepted are a later version with an extra member (non-string and empty features are
  // dropped) and member names in another letter case. Refused are a hello with no version, version
  // 0, or features that are not an array.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hello);
    auto dc = std::make_shared<FakeDataChannel>();
    ExtensionChannel ext(dc, {"clipboard", "monitors"});
    ext.Feed(c.hello);
    EXPECT_EQ(ext.PeerSaidHello(), c.read);
    EXPECT_EQ(ext.PeerFeatures(), c.features);
  }
}

TEST(ExtensionChannel, AMessageLargerThanOneTextMessageTravelsAsParts) {
  Side a({"clipboard"}), b({"clipboard"});
  Join(a, b);
  b.ext.Handle("clipboard", "clip", [&](const base::json::Value& m) { b.inbox.Add(m); });
  a.ext.SendHello();
  b.ext.SendHello();
  ASSERT_TRUE(WaitUntil([&] { return a.ext.PeerSaidHello(); }));
  // 1 MiB of Cyrillic, quotes, backslashes and control characters (escaped in JSON).
  std::string text;
  const std::string pieces[] = {
      "Съешь же ещё этих мягких французских булок", "\"", "\\", "\n", "\x01", "<&>"};
  // Repeats the six pieces until the text is about 1 MiB. Escapes make the JSON text longer still,
  // so it exceeds kMaxTextMessage and goes as parts.
  for (size_t i = 0; text.size() < (1 << 20) - 64; ++i) text += pieces[i % 6];
  ASSERT_TRUE(a.ext.Send("clipboard", "clip", {{"text", text}}));
  ASSERT_TRUE(b.inbox.WaitFor(1));
  EXPECT_EQ(b.inbox.Got()[0]["text"].get<std::string>(), text);
  auto sent = a.dc->SentText();
  // The text is at least 1048512 bytes; at 12000 bytes per part that is at least 88 parts, plus
  // the hello.
  ASSERT_GT(sent.size(), 80u);
  for (const auto& m : sent) EXPECT_LE(m.size(), kMaxTextMessage);
  // sent[0] is the hello, so the first part is sent[1].
  EXPECT_TRUE(sent[1].starts_with(R"({"ext":"part","i":0,"n":)")) << sent[1].substr(0, 40);
}

TEST(ExtensionChannel, PartsOfTwoSendersNeverInterleave) {
  Side a({"clipboard"}), b({"clipboard"});
  Join(a, b);
  b.ext.Handle("clipboard", "clip", [&](const base::json::Value& m) { b.inbox.Add(m); });
  a.ext.SendHello();
  b.ext.SendHello();
  ASSERT_TRUE(WaitUntil([&] { return a.ext.PeerSaidHello(); }));
  // Four threads each send three large and three one-letter messages: 24 in all, 12 of them 100000
  // bytes, each needing several parts.
  std::vector<std::thread> senders;
  for (char c : {'a', 'b', 'c', 'd'}) {
    senders.emplace_back([&, c] {
      for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(a.ext.Send("clipboard", "clip", {{"text", std::string(100000, c)}}));
        ASSERT_TRUE(a.ext.Send("clipboard", "clip", {{"text", std::string(1, c)}}));
      }
    });
  }
  for (auto& t : senders) t.join();
  ASSERT_TRUE(b.inbox.WaitFor(24));
  size_t whole = 0;
  for (const auto& m : b.inbox.Got()) {
    std::string t = m["text"].get<std::string>();
    // A large message made of one letter shows its parts were not mixed with another sender's.
    // Mixed parts would also be dropped by the receiver, bringing the count below 12.
    if (t.size() == 100000) {
      EXPECT_EQ(t, std::string(100000, t[0]));
      ++whole;
    }
  }
  EXPECT_EQ(whole, 12u);
}

TEST(ExtensionChannel, BrokenPartsAreDroppedAndTheNextMessageStillArrives) {
  auto dc = std::make_shared<FakeDataChannel>();
  ExtensionChannel ext(dc, {"clipboard"});
  Inbox inbox;
  ext.Handle("clipboard", "clip", [&](const base::json::Value& m) { inbox.Add(m); });
  // Fed directly, so everything runs on this thread and each check right after Feed sees the final
  // result.
  ext.Feed(R"({"ext":"hello","v":1,"features":["clipboard"]})");
  auto part = [](int i, int n, std::string_view data) {
    return base::json::Marshal(
        {{"ext", "part"}, {"i", i}, {"n", n}, {"data", base::Base64Encode(data)}});
  };
  const std::string whole = R"({"ext":"clip","text":"целиком"})";
  const std::string first = whole.substr(0, 10), rest = whole.substr(10);
  base::LogCapture log;
  struct Case {
    const char* what;
    std::vector<std::string> parts;
  } cases[] = {
      {"a middle part missing", {part(0, 3, first), part(2, 3, rest)}},
      {"a part repeated", {part(0, 2, first), part(0, 2, first), part(0, 3, rest)}},
      {"a part alone", {part(1, 2, rest)}},
      {"one part only", {part(0, 1, whole)}},
      {"a count beyond 12 MiB", {part(0, 5000, first)}},
      {"data not Base64", {part(0, 2, first), R"({"ext":"part","i":1,"n":2,"data":"@@@"})"}},
      {"a part inside parts",
       {part(0, 2, R"({"ext":"part","i":0,"n":2,)"), part(1, 2, R"("data":""})")}},
      {"a piece larger than a part",
       {part(0, 2, std::string(kExtensionPartBytes + 1, ' ')), part(1, 2, whole)}},
  };
  // No case delivers a message. The cases are a missing middle part, part 0s that only restart
  // (the count-3 restart is then refused by the next case's part 1 of 2), a part without part 0, a
  // count below 2, a count above kMaxParts, bad Base64, a rebuilt message that is itself a part,
  // and a piece over kExtensionPartBytes.
  for (const Case& c : cases) {
    for (const auto& p : c.parts) ext.Feed(p);
    EXPECT_TRUE(inbox.Got().empty()) << c.what;
  }
  // A part 0 starts over whatever is left, so this message arrives whole.
  ext.Feed(part(0, 2, first));
  ext.Feed(part(1, 2, rest));
  ASSERT_EQ(inbox.Got().size(), 1u);
  EXPECT_EQ(inbox.Got()[0]["text"], "целиком");
  // Every fault of kind "part" shares one line. The nested part is logged under kind "malformed",
  // with different wording.
  EXPECT_EQ(log.Count("составное сообщение"), 1u);
}

TEST(ExtensionChannel, CloseDropsHandlersAndRefusesSends) {
  auto dc = std::make_shared<FakeDataChannel>();
  ExtensionChannel ext(dc, {"clipboard"});
  auto owner = std::make_shared<int>(0);
  std::weak_ptr<int> watched = owner;
  int calls = 0;
  // Once `owner` is reset, the handler's copy of it is the only one left.
  ext.Handle("clipboard", "clip", [&calls, owner](const base::json::Value&) { ++calls; });
  owner.reset();
  ext.Feed(R"({"ext":"hello","v":1,"features":["clipboard"]})");
  ext.Feed(R"({"ext":"clip","text":"1"})");
  EXPECT_EQ(calls, 1);
  ext.Close();
  EXPECT_TRUE(watched.expired());  // the handler held its owner: released by Close
  // After Close no handler is registered, so this text is an unknown type and is not counted.
  ext.Feed(R"({"ext":"clip","text":"2"})");
  EXPECT_EQ(calls, 1);
  // closed_ makes Send fail before the agreement check, even though the feature was agreed.
  EXPECT_FALSE(ext.Send("clipboard", "clip", {{"text", "3"}}));
}

}  // namespace
}  // namespace p2p
