/*
 * Tests of the JSON layer, each comparing against exact expected text or error messages: the
 * writer's order, spacing and escapes, string quoting, reading a whole text versus its first
 * value, case-blind field reading with Go-style type errors, and member limits for texts from
 * outside. A change in the writer's layout or the wording of an error shows up here.
 */
#include "base/json.h"

#include <gtest/gtest.h>

namespace base::json {
namespace {

TEST(Marshal, CompactKeepsOrderAndEscapesHtml) {
  Value v;
  v["type"] = "offer";
  v["peerId"] = "123";
  v["payload"] = Value::object();
  v["payload"]["accessCode"] = "<&>";
  v["payload"]["sdp"] = "v=0\r\n";
  EXPECT_EQ(Marshal(v),
            R"({"type":"offer","peerId":"123","payload":{"accessCode":"\u003c\u0026\u003e","sdp":"v=0\r\n"}})");
}

// An empty array and an empty object print as [] and {} on one line, and nothing follows the
// closing brace.
TEST(Marshal, IndentedLikeGo) {
  Value v;
  v["peerId"] = "000123456";
  v["turn"]["urls"] = {"turn:a?transport=udp", "turn:b"};
  v["turn"]["username"] = "u";
  v["empty"] = Value::array();
  v["obj"] = Value::object();
  v["n"] = 5;
  v["b"] = true;
  EXPECT_EQ(MarshalIndent(v), R"({
  "peerId": "000123456",
  "turn": {
    "urls": [
      "turn:a?transport=udp",
      "turn:b"
    ],
    "username": "u"
  },
  "empty": [],
  "obj": {},
  "n": 5,
  "b": true
})");
}

TEST(QuoteString, ControlsInvalidUtf8AndSeparators) {
  EXPECT_EQ(QuoteString(std::string("a\x01\xff", 3)), R"("a\u0001\ufffd")");
  EXPECT_EQ(QuoteString("\u2028"), R"("\u2028")");
  // Valid multi-byte UTF-8 passes through unescaped.
  EXPECT_EQ(QuoteString("Пароль"), "\"Пароль\"");
  EXPECT_EQ(QuoteString("q\"\\"), R"("q\"\\")");
}

TEST(Decode, FirstValueOnlyVersusWhole) {
  // DecodeFirst stops after the closing brace, so the trailing words are never read; Unmarshal
  // given the same tail fails.
  auto first = DecodeFirst(R"({"a":1} trailing garbage)");
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["a"], 1);
  EXPECT_FALSE(Unmarshal(R"({"a":1} trailing)"));
  EXPECT_TRUE(Unmarshal(" {\"a\":1}\n "));
  // Input of white space alone counts as empty.
  auto empty = DecodeFirst("  \n");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "EOF");
  // A value cut short still fails, even when only the first value is wanted.
  EXPECT_FALSE(DecodeFirst("{\"a\":"));
  EXPECT_FALSE(Unmarshal("plain words"));
}

TEST(ObjectReader, CaseInsensitiveKeysAndTypeErrors) {
  // PEERID and peerid both match the key peerId; the unknown and nul members check that unknown
  // keys are ignored and that null leaves a field alone.
  auto v = Unmarshal(R"({"PEERID":"1","peerid":"2","Flag":true,"n":7,"f":0.5,"list":["a",null],
                        "m":{"k":"v"},"unknown":{"x":1},"nul":null})");
  ASSERT_TRUE(v);
  auto r = ObjectReader::Open(*v, "AppConfig");
  ASSERT_TRUE(r);
  std::string id;
  ASSERT_TRUE(r->Get("peerId", id));
  EXPECT_EQ(id, "2");  // the last matching member wins
  bool flag = false;
  ASSERT_TRUE(r->Get("flag", flag));
  EXPECT_TRUE(flag);
  int64_t n = 0;
  ASSERT_TRUE(r->Get("N", n));
  EXPECT_EQ(n, 7);
  double f = 0;
  ASSERT_TRUE(r->Get("f", f));
  EXPECT_EQ(f, 0.5);
  std::vector<std::string> list;
  ASSERT_TRUE(r->Get("list", list));
  // A null element of a string list reads as an empty string.
  EXPECT_EQ(list, (std::vector<std::string>{"a", ""}));
  std::map<std::string, std::string> m;
  ASSERT_TRUE(r->Get("m", m));
  EXPECT_EQ(m.at("k"), "v");
  std::string keep = "kept";
  // Both a null member and an absent one must leave the prior value in place.
  ASSERT_TRUE(r->Get("nul", keep));
  ASSERT_TRUE(r->Get("absent", keep));
  EXPECT_EQ(keep, "kept");

  // The message names the key as it was asked for, not as the text spells it: "flag" is asked
  // while the member is "Flag".
  struct Bad {
    const char* key;
    const char* want;
  } bad[] = {
      {"n", "json: cannot unmarshal number into Go struct field AppConfig.n of type string"},
      {"flag", "json: cannot unmarshal bool into Go struct field AppConfig.flag of type string"},
      {"list", "json: cannot unmarshal array into Go struct field AppConfig.list of type string"},
  };
  for (const auto& b : bad) {
    std::string s;
    auto st = r->Get(b.key, s);
    ASSERT_FALSE(st) << b.key;
    EXPECT_EQ(st.error().message(), b.want);
  }
  int64_t i = 0;
  EXPECT_FALSE(r->Get("f", i));  // 0.5 is no integer
  bool b = false;
  // A number is not read into a bool.
  EXPECT_FALSE(r->Get("n", b));
}

TEST(ObjectReader, TopLevelMustBeObjectOrNull) {
  // Value() is null, which opens as an object without members.
  EXPECT_TRUE(ObjectReader::Open(Value(), "T"));
  auto arr = ObjectReader::Open(Value::array(), "config.AppConfig");
  ASSERT_FALSE(arr);
  // At the top level the message says "Go value of type" rather than naming a struct field.
  EXPECT_EQ(arr.error().message(), "json: cannot unmarshal array into Go value of type config.AppConfig");
}

// An object of n members "k0".."k(n-1)" with `inner` as the value of the first.
std::string Object(int n, const std::string& inner = "1") {
  // Object(2) gives {"k0":1,"k1":1}; Object(2, "{}") gives {"k0":{},"k1":1}.
  std::string s = "{";
  for (int i = 0; i < n; ++i) {
    s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + (i ? "1" : inner);
  }
  return s + "}";
}

TEST(MemberLimits, ExactLimitsPassAndOneMoreFails) {
  // With 8 top-level and 2 nested members allowed, each limit is tried at its exact value and at
  // one more.
  const MemberLimits limits{8, 2};
  struct Case {
    const char* name;
    std::string text;
    const char* refused;  // nullptr: read
  };
  std::vector<Case> cases = {
      {"8 top-level members", Object(8), nullptr},
      {"9 top-level members", Object(9), "json: object with more than 8 members"},
      {"2 members inside", Object(8, Object(2)), nullptr},
      {"3 members inside", Object(8, Object(3)), "json: object with more than 2 members"},
      {"3 members two levels down", Object(1, Object(1, Object(3))),
       "json: object with more than 2 members"},
      {"objects in a top-level array are nested ones", "[" + Object(2) + "," + Object(3) + "]",
       "json: object with more than 2 members"},
      {"objects in an array member", Object(1, "[" + Object(2) + "]"), nullptr},
      {"a repeated key counts each time", R"({"a":1,"a":2,"a":3})", nullptr},
      {"empty objects", Object(8, "{}"), nullptr},
      {"not an object at all", "[1,2,3,4,5,6,7,8,9,10]", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = Unmarshal(c.text, limits);
    if (c.refused == nullptr) {
      ASSERT_TRUE(v) << v.error().message();
      // A text that passes must read exactly as it does without limits.
      EXPECT_EQ(*v, *Unmarshal(c.text)) << "read exactly as without limits";
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().message(), c.refused);
    }
  }
  // With a top-level limit of 2, three members named "a" fail even though they end up as one key.
  auto three = Unmarshal(R"({"a":1,"a":2,"a":3})", MemberLimits{2, 0});
  ASSERT_FALSE(three) << "a repeated key is a member like any other";
}

TEST(MemberLimits, TheReadingRulesStay) {
  const MemberLimits limits{8, 8};
  // Keys still match without regard to case.
  auto v = Unmarshal(R"({"PEERID":"123","Type":"offer"})", limits);
  ASSERT_TRUE(v);
  auto r = ObjectReader::Open(*v, "SignalMessage");
  ASSERT_TRUE(r);
  std::string id;
  ASSERT_TRUE(r->Get("peerId", id));
  EXPECT_EQ(id, "123");
  // The whole text must be one value, and errors read as before.
  for (std::string text : {std::string(R"({"a":1} x)"), std::string(R"({"a":)"), std::string(),
                           std::string(R"({"a":1} )") + Object(9)}) {
    SCOPED_TRACE(text);
    auto plain = Unmarshal(text);
    auto limited = Unmarshal(text, limits);
    ASSERT_FALSE(plain);
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error().message(), plain.error().message());
  }
}

}  // namespace
}  // namespace base::json
