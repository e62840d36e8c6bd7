// The messages of the features: what this program writes, and what it refuses to read.
#include "p2p/extension_messages.h"

#include <gtest/gtest.h>

namespace p2p::ext {
namespace {

// On a parse failure the test is marked failed and a null Value is returned, so the test goes on.
base::json::Value Parse(std::string_view text) {
  auto v = base::json::Unmarshal(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : base::json::Value();
}

TEST(ExtensionMessages, WrittenForm) {
  // Marshal writes '<' as an escape, and members come out in the order they were set.
  EXPECT_EQ(base::json::Marshal(EncodeClip("a<b")), R"({"text":"a\u003cb"})");
  EXPECT_EQ(base::json::Marshal(EncodeFileSaved({"отчёт.pdf", 12, std::string(64, 'a')})),
            R"({"name":"отчёт.pdf","size":12,"sha256":")" + std::string(64, 'a') + "\"}");
  EXPECT_EQ(base::json::Marshal(EncodeFileFailed("нет места")), R"({"error":"нет места"})");
  EXPECT_EQ(base::json::Marshal(EncodeMonitorList(
                {{0, "DP-1", 1920, 1080, true}, {1, "HDMI-1", 1280, 1024, false}})),
            R"({"list":[{"index":0,"name":"DP-1","w":1920,"h":1080,"primary":true},)"
            R"({"index":1,"name":"HDMI-1","w":1280,"h":1024,"primary":false}]})");
  EXPECT_EQ(base::json::Marshal(EncodeMonitorChoice(1)), R"({"index":1})");
}

TEST(ExtensionMessages, ClipTextMustBeUTF8AndAtMostOneMebibyte) {
  // Exactly kMaxClipboardText bytes pass; one byte more is refused further down.
  std::string max(kMaxClipboardText, 'x');
  EXPECT_EQ(DecodeClip(EncodeClip(max)).value_or(""), max);
  // Unknown members such as "more" are ignored, and non-ASCII text comes back intact.
  EXPECT_EQ(DecodeClip(Parse(R"({"ext":"clip","text":"Ёж","more":1})")).value_or(""), "Ёж");
  // A missing text and a text of the wrong kind are both refused.
  for (const char* bad : {R"({"ext":"clip"})", R"({"ext":"clip","text":5})"}) {
    EXPECT_FALSE(DecodeClip(Parse(bad))) << bad;
  }
  // No "ext" member is needed for decoding, so only the extra byte makes this fail.
  EXPECT_FALSE(DecodeClip(base::json::Value{{"text", max + "y"}}));
  // A JSON string cannot hold bytes that are not UTF-8, but the library keeps them as they came.
  base::json::Value raw = base::json::Value::object();
  raw["text"] = std::string("\xd0");
  // A lone lead byte is refused by the UTF-8 check in ReadText.
  EXPECT_FALSE(DecodeClip(raw));
}

TEST(ExtensionMessages, FileConfirmations) {
  const std::string sha(64, 'f');
  auto saved = DecodeFileSaved(
      Parse(R"({"ext":"file-saved","name":"a_140327.txt","size":5,"sha256":")" + sha + "\"}"));
  ASSERT_TRUE(saved);
  // Digits in the name pass unchanged; names are only cut at kMaxShownText.
  EXPECT_EQ(*saved, (FileSaved{"a_140327.txt", 5, sha}));
  struct Case {
    const char* what;
    std::string json;
  } bad[] = {
      {"no name", R"({"size":5,"sha256":")" + sha + "\"}"},
      {"no size", R"({"name":"a","sha256":")" + sha + "\"}"},
      {"negative size", R"({"name":"a","size":-1,"sha256":")" + sha + "\"}"},
      {"short digest", R"({"name":"a","size":1,"sha256":"abc"})"},
      {"upper-case digest", R"({"name":"a","size":1,"sha256":")" + std::string(64, 'F') + "\"}"},
      {"size as text", R"({"name":"a","size":"5","sha256":")" + sha + "\"}"},
  };
  // Each case breaks one rule and lacks "ext", which decoding does not need.
  for (const Case& c : bad) EXPECT_FALSE(DecodeFileSaved(Parse(c.json))) << c.what;

  EXPECT_EQ(DecodeFileFailed(Parse(R"({"ext":"file-failed","error":"диск полон"})")).value_or(""),
            "диск полон");
  EXPECT_FALSE(DecodeFileFailed(Parse(R"({"ext":"file-failed"})")));
  // A long error is cut on a character boundary.
  std::string long_error;
  while (long_error.size() < 3000) long_error += "ошибка ";
  auto cut = DecodeFileFailed(EncodeFileFailed(long_error));
  ASSERT_TRUE(cut);
  EXPECT_LE(cut->size(), kMaxShownText);
  // The cut text must be a prefix of the original.
  EXPECT_EQ(long_error.compare(0, cut->size(), *cut), 0);
  // "яя" is four bytes; three would split the second letter, so one letter is left.
  EXPECT_EQ(CutUTF8("яя", 3), "я");
}

TEST(ExtensionMessages, MonitorListMustBeInOrderWithSizes) {
  auto list = DecodeMonitorList(Parse(
      R"({"ext":"monitors","list":[{"index":0,"name":"A","w":10,"h":20,"primary":true,"x":0},)"
      R"({"index":1,"w":30,"h":40}]})"));
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<MonitorInfo>{{0, "A", 10, 20, true}, {1, "", 30, 40, false}}));
  // In order: a list that is an object, a first index of 1, a zero width, a height over 65535, a
  // repeated index, a number entry and a null entry.
  for (const char* bad : {
           R"({"list":{}})",
           R"({"list":[{"index":1,"w":1,"h":1}]})",
           R"({"list":[{"index":0,"w":0,"h":1}]})",
           R"({"list":[{"index":0,"w":1,"h":70000}]})",
           R"({"list":[{"index":0,"w":1,"h":1},{"index":0,"w":1,"h":1}]})",
           R"({"list":[5]})",
           R"({"list":[null]})",
       }) {
    EXPECT_FALSE(DecodeMonitorList(Parse(bad))) << bad;
  }
  base::json::Value many = base::json::Value::array();
  // kMaxMonitors + 1 entries, each valid on its own, so only the count fails.
  for (int i = 0; i <= int(kMaxMonitors); ++i) many.push_back({{"index", i}, {"w", 1}, {"h", 1}});
  EXPECT_FALSE(DecodeMonitorList(base::json::Value{{"list", many}}));

  EXPECT_EQ(DecodeMonitorChoice(Parse(R"({"ext":"monitor","index":2})")).value_or(-1), 2);
  // Missing, negative, textual and out-of-int-range indexes are each refused.
  for (const char* bad : {R"({"ext":"monitor"})", R"({"index":-1})", R"({"index":"1"})",
                          R"({"index":99999999999})"}) {
    EXPECT_FALSE(DecodeMonitorChoice(Parse(bad))) << bad;
  }
}

}  // namespace
}  // namespace p2p::ext
