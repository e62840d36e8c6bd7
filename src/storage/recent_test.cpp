/*
 * Tests the list of recent peers kept in a signed JSON file. It covers loading, adding with or
 * without an access code, setting aliases, looking up codes, and the helpers IDs and
 * normalizeItems. The RecentTest helpers write a signed or a raw file at one path and read it back
 * as "id|alias|code" strings, with the code in plain form. The cases pin down the list's rules:
 * newest first, at most ten distinct trimmed ids, blank ids ignored, and a remembered code kept
 * when none is given. Unsigned forms are rewritten signed, and foreign or unparseable files read
 * as empty. A last case checks that adds from several threads are never lost.
 */
#include "storage/recent.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/files.h"
#include "base/paths.h"
#include "file_modes.h"
#include "storage/signed_json.h"
#include "storage/storage_test_support.h"
#include "storage/stored_code.h"

namespace storage {
namespace {

using Items = std::vector<RecentItem>;

class RecentTest : public testing::StorageTest {
 protected:
  // The "data" folder does not exist at the start, so a test can check that a call which changes
  // nothing creates neither the file nor its folder.
  std::string Path() const { return dir().File("data/recent_peers.json"); }

  void WriteSigned(const Items& items) {
    // Goes through WriteSignedJSON, so the file carries this computer's tag exactly as if the code
    // under test had written it.
    ASSERT_TRUE(WriteSignedJSON(Path(), RecentIDsFile{items}));
  }
  void WriteRaw(const std::string& text) {
    // Writes the given bytes unsigned and unchanged, for the unsigned, malformed and
    // foreign-signed forms that loading must cope with.
    ASSERT_TRUE(base::MkdirAll(base::DirName(Path()), 0755));
    ASSERT_TRUE(base::WriteFile(Path(), text, 0600));
  }
  Items Load() {
    auto f = LoadRecent(Path());
    // EXPECT rather than ASSERT, so a load error prints its message and the test carries on with
    // an empty list.
    EXPECT_TRUE(f) << f.error().message();
    return f ? f->Items : Items{};
  }
  // The IDs of the list and, for each, alias and plain code, as one text per item.
  std::vector<std::string> Summary() {
    std::vector<std::string> out;
    for (const RecentItem& item : Load()) {
      // Unprotecting the code lets expected lists hold plain codes, whether the file stores them
      // protected or, as several cases write them, plain.
      out.push_back(item.ID + "|" + item.Alias + "|" + unprotectStoredCode(item.AccessCode));
    }
    return out;
  }
  // Whether the file on disk is a correctly signed list.
  bool FileVerifies() {
    RecentIDsFile f;
    // Fails on a missing file, a bad tag or a payload that does not decode as a list.
    return bool(ReadSignedJSON(Path(), f));
  }
};

TEST_F(RecentTest, NoFileIsAnEmptyListAndCreatesNothing) {
  EXPECT_TRUE(Load().empty());
  EXPECT_EQ(AccessCodeForPeer(Path(), "123"), "");
  // SetAlias on a missing file reports success without writing anything.
  EXPECT_TRUE(SetAlias(Path(), "123", "дом"));
  EXPECT_FALSE(base::Exists(Path()));
  EXPECT_FALSE(base::Exists(base::DirName(Path())));

  // The first real add creates the folder and the file with mode 0600.
  ASSERT_TRUE(AddIDWithAccessCode(Path(), "123456789", "Ж12345"));
  EXPECT_TRUE(FileVerifies());
  EXPECT_EQ(*base::PermissionBits(Path()), testsupport::ExpectedFileBits(0600));
  EXPECT_EQ(Summary(), std::vector<std::string>{"123456789||Ж12345"});
}

TEST_F(RecentTest, Adding) {
  // Covers the three shapes an item can take: an alias only, nothing, and both an alias and a
  // plain code.
  const Items three = {{"111", "дом", ""}, {"222", "", ""}, {"333", "офис", "Ж33333"}};
  struct Case {
    const char* name;
    Items before;
    std::string id;
    std::string code;
    std::vector<std::string> want;
  } cases[] = {
      {"new peer goes first", three, "444", "", {"444||", "111|дом|", "222||", "333|офис|Ж33333"}},
      {"third moves to the front with alias and code",
       three,
       "333",
       "",
       {"333|офис|Ж33333", "111|дом|", "222||"}},
      {"a new code replaces the remembered one",
       three,
       "333",
       "Я99999",
       {"333|офис|Я99999", "111|дом|", "222||"}},
      {"first stays first", three, "111", "Б12345", {"111|дом|Б12345", "222||", "333|офис|Ж33333"}},
      {"id with spaces matches the stored peer",
       three,
       " 333\t",
       "",
       {"333|офис|Ж33333", "111|дом|", "222||"}},
      {"eleventh drops the last",
       {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"6"}, {"7"}, {"8"}, {"9"}, {"10", "последний", ""}},
       "11",
       "",
       {"11||", "1||", "2||", "3||", "4||", "5||", "6||", "7||", "8||", "9||"}},
      {"re-adding the last of ten keeps ten",
       {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"6"}, {"7"}, {"8"}, {"9"}, {"10", "последний", ""}},
       "10",
       "",
       {"10|последний|", "1||", "2||", "3||", "4||", "5||", "6||", "7||", "8||", "9||"}},
  };
  // Each case first overwrites the file with its own starting list, so the cases do not depend on
  // each other. For example, in "eleventh drops the last", "11" goes to the front of ten items,
  // and the cap of ten then drops "10" together with its alias. Re-adding "10" instead moves it to
  // the front, so the count stays at ten.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSigned(c.before);
    ASSERT_TRUE(AddIDWithAccessCode(Path(), c.id, c.code));
    EXPECT_EQ(Summary(), c.want);
    // Every add must leave a file that verifies under this computer's key.
    EXPECT_TRUE(FileVerifies());
  }
}

// "111" is added with a code, and "222" then pushes it to second place. AddID without a code moves
// "111" back to the front and still keeps Ж12345.
TEST_F(RecentTest, AddIDKeepsTheRememberedCode) {
  ASSERT_TRUE(AddIDWithAccessCode(Path(), "111", "Ж12345"));
  ASSERT_TRUE(AddID(Path(), "222"));
  ASSERT_TRUE(AddID(Path(), "111"));
  EXPECT_EQ(Summary(), (std::vector<std::string>{"111||Ж12345", "222||"}));
  EXPECT_EQ(AccessCodeForPeer(Path(), "111"), "Ж12345");
}

TEST_F(RecentTest, BlankIdDoesNothing) {
  // The ideographic space U+3000 counts as blank like ASCII spaces. Each call reports success,
  // writes nothing and finds no code.
  for (const char* id : {"", "   ", "\u3000"}) {
    EXPECT_TRUE(AddIDWithAccessCode(Path(), id, "Ж12345"));
    EXPECT_TRUE(SetAlias(Path(), id, "x"));
    EXPECT_EQ(AccessCodeForPeer(Path(), id), "");
  }
  EXPECT_FALSE(base::Exists(Path()));
}

TEST_F(RecentTest, LoadingFileForms) {
  // Fourteen entries: after trimming " 2 " and dropping the blank and the repeated "2", twelve
  // distinct ids remain, and only the first ten are kept.
  std::string ids12 =
      R"({"ids": ["1", " 2 ", "", "3", "2", "4", "5", "6", "7", "8", "9", "10", "11", "12"]})";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> want;
    bool rewritten;  // the file is now the signed form of the list
  } cases[] = {
      {"signed, repeated peer keeps its first entry",
       encodeSignedEnvelope(
           R"({"items":[{"id":" 5 ","alias":" a "},{"id":"6"},{"id":"5","alias":"b"},{"id":"  "}]})"),
       {"5|a|", "6||"},
       false},
      {"unsigned items with a plain code",
       R"({"items":[{"id":"7","alias":"дача","accessCode":"Ж12345"},{"id":"8"}]})",
       {"7|дача|Ж12345", "8||"},
       true},
      {"unsigned ids: first ten distinct",
       ids12,
       {"1||", "2||", "3||", "4||", "5||", "6||", "7||", "8||", "9||", "10||"},
       true},
      {"ids in any letter case", R"({"IDS": ["42"]})", {"42||"}, true},
      {"garbage", "not json at all", {}, false},
      {"array", R"(["1","2"])", {}, false},
      {"empty items", R"({"items": []})", {}, false},
      {"empty ids", R"({"ids": []})", {}, false},
      {"ids of the wrong type", R"({"ids": [1, 2]})", {}, false},
      {"items of the wrong type", R"({"items": [1]})", {}, false},
      {"items beside ids", R"({"items": [{"id": "1"}], "ids": ["2"]})", {"1||"}, true},
      {"signed on another computer", "", {}, false},  // filled in below
  };
  // The tag's key depends on the host name, so the foreign file must be built under another name.
  // The name is then set back so that loading runs as this computer.
  base::testing::OverrideHostName("another-computer");
  cases[std::size(cases) - 1].text = encodeSignedEnvelope(R"({"items":[{"id":"9"}]})");
  base::testing::OverrideHostName("velmira-test-host");

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteRaw(c.text);
    EXPECT_EQ(Summary(), c.want);
    // A rewritten file must now verify, hold as many items as expected, and no longer use the
    // "ids" key.
    if (c.rewritten) {
      RecentIDsFile f;
      ASSERT_TRUE(ReadSignedJSON(Path(), f));
      EXPECT_EQ(f.Items.size(), c.want.size());
      EXPECT_EQ(testing::PayloadOf(Path()).find("\"ids\""), std::string::npos);
    } else {
      // Files that are already signed, unusable or empty are left byte for byte as written, even
      // when loading changes the list, as in the first case.
      EXPECT_EQ(*base::ReadFile(Path()), c.text);
    }
  }
}

// A file signed elsewhere loads as empty. The next add replaces it instead of failing, so "111"
// and its alias are gone.
TEST_F(RecentTest, ForeignSignedFileIsReplacedByTheNextAdd) {
  base::testing::OverrideHostName("another-computer");
  WriteSigned({{"111", "дом", ""}});
  base::testing::OverrideHostName("velmira-test-host");
  EXPECT_TRUE(Load().empty());
  ASSERT_TRUE(AddID(Path(), "222"));
  EXPECT_EQ(Summary(), std::vector<std::string>{"222||"});
}

TEST_F(RecentTest, SetAlias) {
  WriteSigned({{"111", "дом", "Ж12345"}, {"222", "", ""}});
  // The bytes before the change are kept to show that an alias for an unknown id does not rewrite
  // the file.
  std::string before = *base::ReadFile(Path());
  ASSERT_TRUE(SetAlias(Path(), "333", "нет такого"));
  EXPECT_EQ(*base::ReadFile(Path()), before);

  // Both the id and the alias are trimmed before use.
  ASSERT_TRUE(SetAlias(Path(), " 222 ", "  работа  "));
  EXPECT_EQ(Summary(), (std::vector<std::string>{"111|дом|Ж12345", "222|работа|"}));

  // A blank alias clears the old one. The payload checks below show the old text is gone and the
  // "alias" key is left out, while the other item keeps its key.
  ASSERT_TRUE(SetAlias(Path(), "111", "   "));
  EXPECT_EQ(Summary(), (std::vector<std::string>{"111||Ж12345", "222|работа|"}));
  std::string payload = testing::PayloadOf(Path());
  EXPECT_EQ(payload.find("дом"), std::string::npos);
  auto v = base::json::Unmarshal(payload);
  ASSERT_TRUE(v);
  EXPECT_FALSE((*v)["items"][0].contains("alias"));
  EXPECT_TRUE((*v)["items"][1].contains("alias"));
}

TEST_F(RecentTest, AccessCodeForPeer) {
  // The first code is stored protected and the third plain, as in an older file. Both must come
  // back in plain form.
  WriteSigned({{"111", "", *protectStoredCode("Ж12345")}, {"222", "", ""}, {"333", "", "Я54321"}});
  EXPECT_EQ(AccessCodeForPeer(Path(), "111"), "Ж12345");
  EXPECT_EQ(AccessCodeForPeer(Path(), "  111 "), "Ж12345");
  EXPECT_EQ(AccessCodeForPeer(Path(), "222"), "");
  EXPECT_EQ(AccessCodeForPeer(Path(), "333"), "Я54321");  // plain in an older file
  EXPECT_EQ(AccessCodeForPeer(Path(), "444"), "");
  // "11" is a prefix of "111" but does not match, because ids are compared whole after trimming.
  EXPECT_EQ(AccessCodeForPeer(Path(), "11"), "");
}

TEST_F(RecentTest, UnreadableFile) {
  // A folder in the file's place makes reading fail with an error other than a missing file.
  // Loading, adding and setting an alias then fail, while the code lookup falls back to empty.
  ASSERT_TRUE(base::MkdirAll(base::JoinPath(Path(), "inner"), 0755));  // a folder in its place
  EXPECT_FALSE(LoadRecent(Path()));
  EXPECT_FALSE(AddID(Path(), "111"));
  EXPECT_FALSE(SetAlias(Path(), "111", "x"));
  EXPECT_EQ(AccessCodeForPeer(Path(), "111"), "");
}

TEST_F(RecentTest, WrittenForm) {
  ASSERT_TRUE(AddID(Path(), "111"));
  // The payload uses two-space indentation, and an item with no alias or code keeps only its "id"
  // key.
  EXPECT_EQ(testing::PayloadOf(Path()),
            "{\n  \"items\": [\n    {\n      \"id\": \"111\"\n    }\n  ]\n}");
  // An empty list is still written as an "items" array, not as null or a missing key.
  ASSERT_TRUE(saveRecentUnlocked(Path(), RecentIDsFile{}));
  EXPECT_EQ(testing::PayloadOf(Path()), "{\n  \"items\": []\n}");
}

TEST(IDs, Table) {
  EXPECT_TRUE(IDs(nullptr).empty());
  // The item with a blank id is skipped, and the order of the others is kept.
  RecentIDsFile f{{{"1", "a", ""}, {"", "b", ""}, {"3", "", ""}}};
  EXPECT_EQ(IDs(&f), (std::vector<std::string>{"1", "3"}));
}

// The cases show that access codes are not trimmed, that duplicates are found after trimming, and
// that a repeat does not take one of the ten places.
TEST(NormalizeItems, Table) {
  struct Case {
    const char* name;
    Items in;
    Items want;
  } cases[] = {
      {"trims ids and aliases, keeps codes", {{" 1 ", " a ", " c "}}, {{"1", "a", " c "}}},
      {"blank ids dropped", {{""}, {"  "}, {"2"}}, {{"2"}}},
      {"first occurrence wins", {{"1", "new", "x"}, {" 1", "old", "y"}}, {{"1", "new", "x"}}},
      {"at most ten, in order",
       {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"6"}, {"7"}, {"8"}, {"9"}, {"10"}, {"11"}},
       {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"6"}, {"7"}, {"8"}, {"9"}, {"10"}}},
      {"duplicates do not use up places",
       {{"1"}, {"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"6"}, {"7"}, {"8"}, {"9"}, {"10"}},
       {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"6"}, {"7"}, {"8"}, {"9"}, {"10"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeItems(c.in), c.want) << c.name;
}

// Adds from several threads at once: every add lands, and the file stays a valid signed list.
TEST_F(RecentTest, ConcurrentAddsAllLand) {
  // Each thread owns two ids, 100 + 2t + k: thread 0 has 100 and 101, and thread 4 has 108 and
  // 109. That makes ten distinct ids, exactly the cap. Codes also encode the round, so t = 1, k =
  // 0 in the last round (7) gives "Ж" + 10702.
  constexpr int kThreads = 5;
  constexpr int kRounds = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (int k = 0; k < 2; ++k) {
          std::string id = std::to_string(100 + t * 2 + k);
          std::string code = "Ж" + std::to_string(10000 + round * 100 + t * 2 + k);
          EXPECT_TRUE(AddIDWithAccessCode(Path(), id, code));
          EXPECT_TRUE(SetAlias(Path(), id, "поток " + std::to_string(t)));
        }
      }
    });
  }
  for (auto& th : threads) th.join();

  EXPECT_TRUE(FileVerifies());
  Items items = Load();
  // Exactly ten items means that no id was lost and none was stored twice.
  ASSERT_EQ(items.size(), size_t(2 * kThreads));
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < 2; ++k) {
      std::string id = std::to_string(100 + t * 2 + k);
      std::string last = "Ж" + std::to_string(10000 + (kRounds - 1) * 100 + t * 2 + k);
      // Each thread adds its own ids one after another, so the code left must be the one from its
      // final round.
      EXPECT_EQ(AccessCodeForPeer(Path(), id), last) << id;
      auto it =
          std::find_if(items.begin(), items.end(), [&](const RecentItem& i) { return i.ID == id; });
      ASSERT_NE(it, items.end());
      EXPECT_EQ(it->Alias, "поток " + std::to_string(t));
    }
  }
}

}  // namespace
}  // namespace storage
