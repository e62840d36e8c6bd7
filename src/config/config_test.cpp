/*
 * Tests config.json end to end in temporary directories: the byte-exact first file and its 0600
 * mode, reading back files that lack values or are malformed, the built-in deployment and relay
 * rules, relay URL and credential rules, the encoder's key order, and the paths next to the
 * executable. It also covers Save's replacement order through a hook that runs before each file
 * step and can make that step fail.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <regex>

#include "base/files.h"
#include "base/paths.h"
#include "config/builtin_settings.h"
#include "file_modes.h"
#include "temp_dir.h"

namespace config {
namespace {

using testsupport::TempDir;

// The URL a fresh configuration gets, used wherever a test needs the built-in signaling URL.
std::string BuiltinURL() { return DefaultSignalingURL(); }

TEST(LoadOrCreate, FirstStartWritesTheFileByteExactly) {
  TempDir dir;
  std::string path = dir.File("sub/config.json");
  auto cfg = LoadOrCreate(path);
  ASSERT_TRUE(cfg) << cfg.error().message();
  EXPECT_TRUE(std::regex_match(cfg->PeerID, std::regex("[0-9]{9}")));
  std::string want = "{\n  \"peerId\": \"" + cfg->PeerID + "\",\n";
  // The turn block is expected only when the default signaling URL is a built-in deployment,
  // matching applyBuiltinTURN.
  if (isBuiltinVPSDeployment(cfg->SignalingURL)) {
    std::string addr = builtin::kServerAddr;
    want += "  \"turn\": {\n    \"urls\": [\n      \"turn:" + addr +
            ":3478?transport=udp\",\n      \"turn:" + addr +
            ":3478?transport=tcp\"\n    ],\n    \"username\": \"" + builtin::kTurnUser +
            "\",\n    \"password\": \"" + builtin::kTurnPassword + "\"\n  },\n";
  }
  want += "  \"signalingUrl\": \"" + BuiltinURL() + "\"\n}\n";
  EXPECT_EQ(*base::ReadFile(path), want);
  EXPECT_EQ(*base::PermissionBits(path), testsupport::ExpectedFileBits(0600));
  // Save's temporary file is gone once it returns.
  EXPECT_FALSE(base::Exists(path + ".tmp"));
  // The second start reads the same number back.
  auto again = LoadOrCreate(path);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->PeerID, cfg->PeerID);
}

TEST(LoadOrCreate, FileWithoutPeerIdGetsFreshNumberAndStaysUnchanged) {
  TempDir dir;
  std::string path = dir.File("config.json");
  std::string text = R"({"signalingUrl":"wss://signal.other.example/ws","extra":1})";
  ASSERT_TRUE(base::WriteFile(path, text, 0600));
  auto a = LoadOrCreate(path);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->PeerID.size(), 9u);
  EXPECT_FALSE(a->TURN.has_value());
  EXPECT_EQ(a->SignalingURL, "wss://signal.other.example/ws");
  // The fresh number is not written back: the file keeps its exact text, including the unknown
  // key.
  EXPECT_EQ(*base::ReadFile(path), text);
}

TEST(LoadOrCreate, BadFilesFail) {
  struct Case {
    const char* name;
    std::string text;
    const char* want;  // substring of the error
  } cases[] = {
      {"empty", "", "EOF"},
      {"not json", "peerId=1", "parse error"},
      {"number peer id", R"({"peerId": 123456789})",
       "json: cannot unmarshal number into Go struct field config.AppConfig.peerId of type string"},
      {"array", "[]", "cannot unmarshal array"},
      {"turn not object", R"({"turn": "x"})", "config.AppConfig.turn"},
      {"urls not list", R"({"turn": {"urls": "turn:a"}})", "config.TURNConfig.urls"},
  };
  // Each case gets its own directory, so a file from one case never reaches the next.
  for (const auto& c : cases) {
    TempDir dir;
    std::string path = dir.File("config.json");
    ASSERT_TRUE(base::WriteFile(path, c.text, 0600));
    auto cfg = LoadOrCreate(path);
    ASSERT_FALSE(cfg) << c.name;
    EXPECT_NE(cfg.error().message().find(c.want), std::string::npos)
        << c.name << ": " << cfg.error().message();
  }
}

TEST(LoadOrCreate, FirstValueOnlyAndCaseInsensitiveKeys) {
  TempDir dir;
  std::string path = dir.File("config.json");
  // Upper-case keys still match the record's fields, and the second JSON value, whose peerId is a
  // number, would fail the load if it were read.
  ASSERT_TRUE(base::WriteFile(
      path, R"({"PEERID":"000000001","SignalingURL":"ws://127.0.0.1:8080/ws"} {"peerId": 5})", 0600));
  auto cfg = LoadOrCreate(path);
  ASSERT_TRUE(cfg) << cfg.error().message();
  EXPECT_EQ(cfg->PeerID, "000000001");
  EXPECT_EQ(cfg->SignalingURL, "ws://127.0.0.1:8080/ws");
}

TEST(LoadOrCreate, EmptyTurnObjectIsKept) {
  TempDir dir;
  std::string path = dir.File("config.json");
  // Uses the built-in URL, the case in which applyBuiltinTURN may add a relay, so the checks show
  // that the empty object is kept instead.
  ASSERT_TRUE(base::WriteFile(path, R"({"peerId":"1","turn":{},"signalingUrl":")" + BuiltinURL() + "\"}", 0600));
  auto cfg = LoadOrCreate(path);
  ASSERT_TRUE(cfg);
  ASSERT_TRUE(cfg->TURN.has_value());
  // An empty turn object has no URL, so it has no relay credentials either.
  EXPECT_TRUE(TURNURLs(&*cfg).empty());
  EXPECT_FALSE(HasRelayCredentials(&*cfg));
}

TEST(BuiltinDeployment, Table) {
  std::string host = builtin::kSignalingHost;
  std::string addr = builtin::kServerAddr;
  std::string upper = host;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  struct Case {
    std::string url;
    bool want;
  } cases[] = {
      {"wss://" + host + "/ws", true},
      {"  ws://" + host + ":9000/ws  ", true},
      {"WSS://" + host + "/ws", true},
      {"wss://" + host + "/ws/", false},
      {"wss://" + host, false},
      {"https://" + host + "/ws", false},
      {"ws://" + addr + ":8080/ws", true},
      {"wss://" + addr + ":8080/ws", true},
      {"ws://" + addr + ":8443/ws", false},
      {"ws://" + addr + "/ws", false},
      {"ws://127.0.0.1:8080/ws", false},
      {"", false},
      {"::::", false},
  };
  // Surrounding blanks and an upper-case scheme still match. A trailing slash, no path, an https
  // scheme, another port or no port on the address, and another address do not.
  for (const auto& c : cases) EXPECT_EQ(isBuiltinVPSDeployment(c.url), c.want) << c.url;
}

TEST(BuiltinDeployment, UnicodeAndPunycodeFormsMatch) {
  // The built-in name is internationalized: its Punycode form and an upper-case Unicode form
  // both name the same deployment.
  std::string host = builtin::kSignalingHost;
  AppConfig cfg;
  cfg.SignalingURL = "wss://" + host + "/ws";
  EXPECT_TRUE(isBuiltinVPSDeployment(cfg.SignalingURL));
  // The two other spellings are checked only when the built-in host is the one they are written
  // for.
  if (host == "связь.вельмира.example") {
    EXPECT_TRUE(isBuiltinVPSDeployment("wss://СВЯЗЬ.Вельмира.example/ws"));
    EXPECT_TRUE(isBuiltinVPSDeployment("wss://xn--b1ak2a9bn.xn--80adjmog3a7g.example/ws"));
  }
}

TEST(ApplyBuiltinTURN, OnlyWithoutOwnTurnObject) {
  AppConfig own;
  own.SignalingURL = BuiltinURL();
  // An empty own turn object is not replaced by the built-in relay.
  own.TURN = TURNConfig{};
  applyBuiltinTURN(&own);
  EXPECT_TRUE(own.TURN->Urls.empty());
  AppConfig none;
  none.SignalingURL = "wss://" + std::string(builtin::kSignalingHost) + "/ws";
  applyBuiltinTURN(&none);
  ASSERT_TRUE(none.TURN);
  EXPECT_EQ(none.TURN->Urls.size(), 2u);
  EXPECT_NE(none.TURN->Urls[0].find("transport=udp"), std::string::npos);
  EXPECT_NE(none.TURN->Urls[1].find("transport=tcp"), std::string::npos);
  // A null record is ignored rather than dereferenced.
  applyBuiltinTURN(nullptr);
}

TEST(Relay, UrlsAndCredentials) {
  struct Case {
    TURNConfig turn;
    std::vector<std::string> urls;
    bool creds;
  } cases[] = {
      {{{}, "turn:one", "u", "p"}, {"turn:one"}, true},
      {{{"turn:a", "turn:b"}, "turn:c", "u", "p"}, {"turn:a", "turn:b", "turn:c"}, true},
      {{{"turn:a"}, "", "u", ""}, {"turn:a"}, false},
      {{{"turn:a"}, "", "", "p"}, {"turn:a"}, false},
      {{{}, "", "u", "p"}, {}, false},
  };
  // The cases: URL alone, Urls then URL in that order, a missing password or user name, and a user
  // and password with no URL at all.
  for (const auto& c : cases) {
    AppConfig cfg;
    cfg.TURN = c.turn;
    EXPECT_EQ(TURNURLs(&cfg), c.urls);
    EXPECT_EQ(HasRelayCredentials(&cfg), c.creds);
  }
  AppConfig no_turn;
  EXPECT_TRUE(TURNURLs(&no_turn).empty());
  EXPECT_FALSE(HasRelayCredentials(&no_turn));
  EXPECT_FALSE(HasRelayCredentials(nullptr));
}

TEST(Encode, KeyOrderAndOmittedHardeningValues) {
  AppConfig cfg;
  cfg.PeerID = "012345678";
  cfg.SignalingURL = "ws://h/ws?a=<b>&c";
  cfg.SignalingPresenceToken = "tok";
  cfg.SignalingTLSPinSHA256 = "ab";
  EXPECT_EQ(EncodeConfig(cfg),
            "{\n  \"peerId\": \"012345678\",\n  \"signalingUrl\": "
            "\"ws://h/ws?a=\\u003cb\\u003e\\u0026c\",\n  \"signalingPresenceToken\": \"tok\",\n"
            "  \"signalingTlsPinSha256\": \"ab\"\n}\n");
}

TEST(RandomNumericID, NineDigits) {
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(std::regex_match(randomNumericID(9), std::regex("[0-9]{9}")));
}

TEST(Paths, NextToTheExecutable) {
  // The platform's own separators: "/opt/velmira/bin" here, "\\opt\\velmira\\bin" on Windows.
  std::string bin = base::JoinPath(base::JoinPath("/opt", "velmira"), "bin");
  // The executable path is overridden here and reset to the real one at the end, so later tests
  // see the real one.
  base::testing::OverrideExecutablePath(base::JoinPath(bin, "velmira"));
  EXPECT_EQ(ConfigPath(), base::JoinPath(bin, "config.json"));
  EXPECT_EQ(ConfigDir(), bin);
  EXPECT_EQ(RecentPeersPath(), base::JoinPath(bin, "recent_peers.json"));
  EXPECT_EQ(PreviewsDir(), base::JoinPath(bin, "previews"));
  EXPECT_EQ(SettingsPath(), base::JoinPath(bin, "app_settings.json"));
  base::testing::OverrideExecutablePath(std::nullopt);
}

// Removes the file-step hook when the test ends, whichever way it ends.
struct FileStepHookGuard {
  // Installs the hook that runs before each file step of Save; the destructor removes it even when
  // an ASSERT ends the test early.
  explicit FileStepHookGuard(base::testing::FileStepHook hook) {
    base::testing::SetFileStepHook(std::move(hook));
  }
  ~FileStepHookGuard() { base::testing::SetFileStepHook(nullptr); }
};

// An existing config.json and the record that replaces it.
struct Replacement {
  // Declared before path, whose initializer uses it; members are built in declaration order.
  TempDir dir;
  std::string path = dir.File("config.json");
  AppConfig next;
  std::string old_text, new_text;

  Replacement() {
    AppConfig first;
    first.PeerID = "111111111";
    first.SignalingURL = "ws://signal.example/ws";
    // The old file is written through Save itself, so both texts come from EncodeConfig.
    EXPECT_TRUE(Save(path, first));
    old_text = base::ReadFile(path).value_or("");
    next = first;
    next.PeerID = "222222222";
    new_text = EncodeConfig(next);
  }
};

// A crash between any two steps of Save must find a whole config.json, old or new: a missing one
// gives the installation a new number on the next start.
TEST(Save, ConfigJsonIsThereWholeBeforeEveryStep) {
  Replacement r;
  std::vector<std::string> steps;
  // The hook runs before each step and reads config.json as it is at that moment; a missing file
  // or a text that is neither the old one nor the new one fails the test.
  FileStepHookGuard guard([&](std::string_view step, const std::string&) -> base::Status {
    steps.emplace_back(step);
    auto now = base::ReadFile(r.path);
    EXPECT_TRUE(now) << "no config.json before step " << step;
    if (now) {
      EXPECT_TRUE(*now == r.old_text || *now == r.new_text) << step << ": " << *now;
    }
    return {};
  });
  ASSERT_TRUE(Save(r.path, r.next));
  // Exactly three file steps, in this order.
  EXPECT_EQ(steps, (std::vector<std::string>{"write", "rename", "sync"}));
  EXPECT_EQ(*base::ReadFile(r.path), r.new_text);
  EXPECT_FALSE(base::Exists(r.path + ".tmp"));
}

TEST(Save, AFailedStepLeavesAWholeConfigJsonAndNoTemporaryFile) {
  struct Case {
    const char* step;
    bool replaced;  // whether the new text is in place when the step fails
  } cases[] = {{"write", false}, {"rename", false}, {"sync", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    Replacement r;
    FileStepHookGuard guard([&](std::string_view step, const std::string&) -> base::Status {
      // Only the named step fails, and its message is what Save returns.
      if (step == c.step) return base::Fail("injected failure");
      return {};
    });
    auto st = Save(r.path, r.next);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "injected failure");
    EXPECT_EQ(base::ReadFile(r.path).value_or("<missing>"), c.replaced ? r.new_text : r.old_text);
    // Whichever step fails, the temporary file is removed.
    EXPECT_FALSE(base::Exists(r.path + ".tmp"));
  }
}

}  // namespace
}  // namespace config
