/*
 * Pins down the wire form of signaling messages. EncodeMessage must produce exact text, including
 * member order, key sorting and the escaping of <, > and &. DecodeMessage must accept
 * case-insensitive keys, nulls, surrounding whitespace and invalid UTF-8. It must reject anything
 * that is not a single object with string members and any object over eight members. An encoded
 * message must decode back to an equal one.
 */
#include "signaling/message.h"

#include <gtest/gtest.h>

namespace signaling {
namespace {

TEST(EncodeMessage, ExactWireForm) {
  struct Case {
    SignalMessage m;
    const char* want;
  } cases[] = {
      {{"register", "123456789", "", {}, ""}, R"({"type":"register","peerId":"123456789"})"},
      {{"register", "123456789", "", {{"registerToken", "ab12"}}, ""},
       R"({"type":"register","peerId":"123456789","payload":{"registerToken":"ab12"}})"},
      {{"offer", "111", "222", {{"sdp", "v=0"}, {"accessCode", "АБ12Ц3"}}, ""},
       R"({"type":"offer","peerId":"111","target":"222","payload":{"accessCode":"АБ12Ц3","sdp":"v=0"}})"},
      {{"ice", "1", "2", {{"candidate", R"({"candidate":"a<b>&c"})"}}, ""},
       R"({"type":"ice","peerId":"1","target":"2","payload":{"candidate":"{\"candidate\":\"a\u003cb\u003e\u0026c\"}"}})"},
      {{"answer", "1", "2", {{"sdp", "v=0\r\no=- 1\r\n"}}, ""},
       R"({"type":"answer","peerId":"1","target":"2","payload":{"sdp":"v=0\r\no=- 1\r\n"}})"},
      {{"error", "", "", {}, "абонент не в сети"},
       R"({"type":"error","error":"абонент не в сети"})"},
      {{"", "", "", {}, ""}, R"({"type":""})"},
  };
  // Empty PeerID, Target, Payload and Error drop out entirely, while an empty Type is still
  // written, as the last case shows.
  for (const auto& c : cases) EXPECT_EQ(EncodeMessage(c.m), c.want);
}

TEST(EncodeMessage, PayloadKeysInByteOrder) {
  // Keys sort by byte: "B" (0x42) precedes "a" and "b", and "é", whose UTF-8 starts with 0xC3,
  // comes last.
  SignalMessage m{"offer", "1", "2", {{"b", "1"}, {"B", "2"}, {"a", "3"}, {"é", "4"}}, ""};
  EXPECT_EQ(
      EncodeMessage(m),
      R"({"type":"offer","peerId":"1","target":"2","payload":{"B":"2","a":"3","b":"1","é":"4"}})");
}

TEST(DecodeMessage, LenientReading) {
  struct Case {
    const char* text;
    SignalMessage want;
  } cases[] = {
      {R"({"type":"offer","peerId":"1","target":"2","payload":{"sdp":"x","accessCode":"c"}})",
       {"offer", "1", "2", {{"sdp", "x"}, {"accessCode", "c"}}, ""}},
      // Keys match without regard to case; values keep theirs.
      {R"({"TYPE":"Offer","PeerID":"7","TARGET":"8"})", {"Offer", "7", "8", {}, ""}},
      {R"({"type":"ice","extra":[1,2],"nested":{"a":1}})", {"ice", "", "", {}, ""}},
      {R"({"type":"error","error":"нет"})", {"error", "", "", {}, "нет"}},
      {"null", {}},
      {R"({"type":null,"payload":null})", {}},
      {R"({"type":"ice","payload":{"candidate":null}})", {"ice", "", "", {{"candidate", ""}}, ""}},
      {" {\"type\":\"ice\"} \n", {"ice", "", "", {}, ""}},
      // Invalid UTF-8 inside a string reads as U+FFFD.
      {"{\"type\":\"ice\",\"peerId\":\"1\xff\"}", {"ice", "1\xEF\xBF\xBD", "", {}, ""}},
  };
  // JSON null for the whole text and null members decode to empty fields, not failures; a null
  // payload value still creates its key with an empty value.
  for (const auto& c : cases) {
    auto got = DecodeMessage(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(DecodeMessage, UnusableTextsAreNoMessage) {
  const char* cases[] = {
      "",
      "not json",
      R"({"type":"offer")",
      R"({"type":"offer"} {"type":"ice"})",
      R"(["type","offer"])",
      R"("offer")",
      "42",
      R"({"type":7})",
      R"({"type":"offer","peerId":123456789})",
      R"({"type":"offer","payload":{"sdp":1}})",
      R"({"type":"offer","payload":{"sdp":{"a":"b"}}})",
      R"({"type":"offer","payload":["sdp"]})",
      R"({"type":"error","error":false})",
  };
  // Covers truncated JSON, two objects in one text, non-object tops and known members of the wrong
  // kind, such as a number where the peer number string belongs.
  for (const char* text : cases) EXPECT_FALSE(DecodeMessage(text)) << text;
}

TEST(DecodeMessage, RoundTrip) {
  SignalMessage m{"offer",
                  "123456789",
                  "987654321",
                  {{"sdp", "v=0\r\na=x:\"<&>\"\r\n"}, {"accessCode", "Ж12345"}},
                  ""};
  // The SDP carries CR LF, quotes and <&>, so whatever escaping encode applies must read back
  // unchanged.
  auto back = DecodeMessage(EncodeMessage(m));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, m);
}

// A message may have 8 members and a payload 8 keys: room for what newer peers add, and no more.
TEST(DecodeMessage, MemberLimits) {
  auto extra = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += ",\"x" + std::to_string(i) + "\":\"v\"";
    return s;
  };
  // all_five ends inside the open payload object, so the first extra() lands in the payload and
  // the one after the closing brace lands at the top level.
  std::string all_five =
      R"("type":"offer","peerId":"1","target":"2","error":"e","payload":{"sdp":"v=0")";
  // Five known members and three unknown ones; a payload of eight keys.
  auto eight = DecodeMessage("{" + all_five + extra(7) + "}" + extra(3) + "}");
  // Payload: sdp plus x0..x6 is 8 keys; top level: the five known members plus x0..x2 is 8; both
  // sit exactly at the limit.
  ASSERT_TRUE(eight);
  EXPECT_EQ(eight->Payload.size(), 8u);
  EXPECT_EQ(eight->Payload.at("sdp"), "v=0");
  // A ninth top-level member makes the whole text unusable, and so does a ninth payload key on the
  // next line.
  EXPECT_FALSE(DecodeMessage("{" + all_five + extra(7) + "}" + extra(4) + "}"));
  EXPECT_FALSE(DecodeMessage("{" + all_five + extra(8) + "}" + extra(3) + "}"));
  // A register message with an owner's proof beside its token.
  auto reg = DecodeMessage(
      R"({"type":"register","peerId":"123456789","payload":{"registerToken":"ab"},"ownerProof":"cd"})");
  // Here ownerProof sits beside payload at the top level as an unknown member, which is ignored
  // while the rest decodes.
  ASSERT_TRUE(reg);
  EXPECT_EQ(reg->PeerID, "123456789");
  // 7000 members are refused like 9.
  std::string many = R"({"type":"offer")" + extra(7000) + "}";
  // 7001 members are rejected by the same limit.
  EXPECT_FALSE(DecodeMessage(many));
}

}  // namespace
}  // namespace signaling
