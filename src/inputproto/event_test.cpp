/*
 * Tests the event codec. Every encoded case must decode back to an equal Event. Decoding must
 * accept keys in any case, nulls, duplicates and unknown members, and must refuse malformed text,
 * wrong types, trailing text, out-of-range code points and objects with more than eight members.
 */
#include "inputproto/event.h"

#include <gtest/gtest.h>

#include <cmath>

namespace inputproto {
namespace {

TEST(Encode, ZeroFieldsAreLeftOutAndTypeNeverIs) {
  struct Case {
    Event ev;
    std::string json;
  } cases[] = {
      {{.T = "md"}, R"({"t":"md"})"},
      {{}, R"({"t":""})"},
      {{.T = "mm", .X = 0.5, .Y = 0.25}, R"({"t":"mm","x":0.5,"y":0.25})"},
      {{.T = "mm", .Y = 1}, R"({"t":"mm","y":1})"},
      {{.T = "md", .X = 0.1, .Y = 0.9, .B = 2}, R"({"t":"md","x":0.1,"y":0.9,"b":2})"},
      {{.T = "wh", .X = 1e-7, .Dy = -120, .Dx = 240}, R"({"t":"wh","x":1e-7,"dy":-120,"dx":240})"},
      {{.T = "kr", .R = 0x044F}, R"({"t":"kr","r":1103})"},
      {{.T = "kk", .KeyName = "Return"}, R"({"t":"kk","key":"Return"})"},
      {{.T = "<&>", .KeyName = "\"я\""}, R"({"t":"\u003c\u0026\u003e","key":"\"я\""})"},
      {{.T = "all", .X = 0.123456789, .Y = 0.5, .B = 1, .Dy = 1, .Dx = -1, .R = -5, .KeyName = "k"},
       R"({"t":"all","x":0.123456789,"y":0.5,"b":1,"dy":1,"dx":-1,"r":-5,"key":"k"})"},
  };
  // Each case checks both the exact text and the round trip, so the member order and the
  // zero-skipping must agree between Encode and Decode.
  for (const Case& c : cases) {
    auto json = Encode(c.ev);
    ASSERT_TRUE(json) << c.json;
    EXPECT_EQ(*json, c.json);
    auto back = Decode(*json);
    ASSERT_TRUE(back) << c.json;
    EXPECT_EQ(*back, c.ev) << c.json;
  }
}

TEST(Encode, NonFiniteCoordinatesFail) {
  EXPECT_FALSE(Encode({.T = "mm", .X = std::nan("")}));
  EXPECT_FALSE(Encode({.T = "mm", .Y = INFINITY}));
  // -0.0 equals zero, so it is left out exactly like 0 and decodes back as +0.
  EXPECT_EQ(*Encode({.T = "mm", .X = -0.0}), R"({"t":"mm"})");
}

TEST(Decode, LenientReading) {
  struct Case {
    std::string json;
    Event want;
  } cases[] = {
      {R"({"t":"md"})", {.T = "md"}},
      {R"( {"T":"mm","X":0.5,"Y":1} )", {.T = "mm", .X = 0.5, .Y = 1}},
      {R"({"t":"kk","KEY":"Tab","extra":[1,{"a":2}],"dY":7})",
       {.T = "kk", .Dy = 7, .KeyName = "Tab"}},
      {R"({"t":"wh","dy":100000,"dx":-3})", {.T = "wh", .Dy = 100000, .Dx = -3}},
      {R"({"t":"kr","r":128512})", {.T = "kr", .R = 128512}},
      {R"({"t":"mm","x":null,"b":null})", {.T = "mm"}},
      {R"({"t":"a","t":"b"})", {.T = "b"}},
      {R"({"x":1e0,"y":-2})", {.X = 1, .Y = -2}},
      {"null", {}},
      {"{}", {}},
  };
  // The error message is streamed so that a failing case shows why the reader refused it.
  for (const Case& c : cases) {
    auto ev = Decode(c.json);
    ASSERT_TRUE(ev) << c.json << ": " << ev.error().message();
    EXPECT_EQ(*ev, c.want) << c.json;
  }
}

TEST(Decode, Errors) {
  // "5000000000" fits the 64-bit read but not int32, and -2147483649 is one below the int32
  // minimum. The last two cases are trailing text and an unclosed object.
  for (std::string json : {"", "not json", "[]", "\"md\"", "5", R"({"t":5})", R"({"x":"0.5"})",
                           R"({"b":1.5})", R"({"key":false})", R"({"r":5000000000})",
                           R"({"r":-2147483649})", R"({"t":"mm"} {"t":"md"})", R"({"t":"mm")"}) {
    EXPECT_FALSE(Decode(json)) << json;
  }
  // Pins the exact message text for a wrong type, not just the failure.
  auto err = Decode(R"({"t":7})");
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message(),
            "json: cannot unmarshal number into Go struct field Event.t of type string");
}

TEST(Decode, AtMostTheEightMembersOfAnEvent) {
  // Positional initialization follows field order: T, X, Y, B, Dy, Dx, R, KeyName. Every member is
  // nonzero, so all eight are encoded.
  Event all{"wh", 0.25, 0.75, 2, -120, 120, 0x44F, "Return"};
  auto json = Encode(all);
  ASSERT_TRUE(json);
  auto back = Decode(*json);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, all);
  // Drops the closing brace and adds a ninth member. The object now exceeds the cap, even though
  // unknown members are otherwise ignored.
  std::string nine = json->substr(0, json->size() - 1) + R"(,"extra":1})";
  auto refused = Decode(nine);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "json: object with more than 8 members");
  // Unknown members are still ignored, up to objects as large as an event.
  EXPECT_TRUE(Decode(R"({"t":"mm","ext":{"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8}})"));
  // One member more than the nested object above: the cap applies inside unknown members too.
  EXPECT_FALSE(
      Decode(R"({"t":"mm","ext":{"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9}})"));
}

}  // namespace
}  // namespace inputproto
