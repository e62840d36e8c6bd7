/*
 * Tests the signed envelope using a small Note record of the tests' own. It covers the round trip
 * and exact file layout, the key's dependence on the host name and executable path, acceptance of
 * the legacy label, and a table of damaged inputs run through both ReadSignedJSON and
 * DecodeSignedBytes. It also checks error texts and write failures. The fixture's path lies two
 * folders deep, so the first write must create them.
 */
#include "storage/signed_json.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/paths.h"
#include "file_modes.h"
#include "storage/storage_test_support.h"

namespace storage {
namespace {

// A small record of the tests' own, so that the envelope is tested apart from the real files.
struct Note {
  std::string Text;
  int Count = 0;
  bool operator==(const Note&) const = default;
};

base::json::Value ToJSON(const Note& n) {
  base::json::Value v = base::json::Value::object();
  v["text"] = n.Text;
  v["count"] = n.Count;
  return v;
}

base::Status FromJSON(const base::json::Value& v, Note& n) {
  auto r = base::json::ObjectReader::Open(v, "storage.Note");
  if (!r) return base::Fail(r.error());
  if (auto st = r->Get("text", n.Text); !st) return st;
  return r->Get("count", n.Count);
}

const Note kNote{"заметка <1> & \"два\"", 42};
// The exact text that gets signed and Base64-encoded.
const std::string kPayload = base::json::MarshalIndent(ToJSON(kNote));

// Envelope text made by hand: version, payload (Base64 of `payload` unless `p` is given) and a
// tag under `label` (unless `m` is given).
std::string Envelope(std::string_view payload, std::string_view label = kCurrentStorageLabel,
                     int v = 1, std::optional<std::string> p = std::nullopt,
                     std::optional<std::string> m = std::nullopt) {
  // Any of v, p and m can be overridden, so a case can damage one field while the others stay
  // valid.
  base::json::Value env = base::json::Value::object();
  env["v"] = v;
  env["p"] = p.value_or(base::Base64Encode(payload));
  env["m"] = m.value_or(
      base::HexEncode(base::HmacSha256(base::AsBytes(signingKeyFromSalt(label)), payload)));
  return base::json::MarshalIndent(env);
}

class SignedJSONTest : public testing::StorageTest {
 protected:
  std::string Path() const { return dir().File("data/sub/note.json"); }
};

TEST_F(SignedJSONTest, RoundTripWritesTheEnvelopeLayout) {
  ASSERT_TRUE(WriteSignedJSON(Path(), kNote));
  Note back;
  auto st = ReadSignedJSON(Path(), back);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(back, kNote);

  // {"v": 1, "p": <Base64>, "m": <64 lower-case hex digits>}, one key per line, no final line feed.
  std::string text = *base::ReadFile(Path());
  // The file is split on fixed head, middle and tail texts, which checks the key order and
  // indentation as well as the values.
  const std::string head = "{\n  \"v\": 1,\n  \"p\": \"";
  const std::string middle = "\",\n  \"m\": \"";
  const std::string tail = "\"\n}";
  ASSERT_EQ(text.substr(0, head.size()), head) << text;
  size_t p_end = text.find(middle, head.size());
  ASSERT_NE(p_end, std::string::npos) << text;
  std::string p = text.substr(head.size(), p_end - head.size());
  std::string m = text.substr(p_end + middle.size());
  ASSERT_GE(m.size(), tail.size());
  ASSERT_EQ(m.substr(m.size() - tail.size()), tail) << text;
  m.resize(m.size() - tail.size());
  EXPECT_EQ(*base::Base64Decode(p), kPayload);
  EXPECT_EQ(p, base::Base64Encode(kPayload));
  EXPECT_EQ(kPayload,
            "{\n  \"text\": \"заметка \\u003c1\\u003e \\u0026 \\\"два\\\"\",\n  \"count\": 42\n}");
  // Under the current key, the tag is the HMAC of the JSON text. Sixty-four hex digits are the 32
  // bytes of SHA-256.
  EXPECT_EQ(m, base::HexEncode(base::HmacSha256(base::AsBytes(signingKey()), kPayload)));
  EXPECT_EQ(m.size(), 64u);
  EXPECT_EQ(*base::PermissionBits(Path()), testsupport::ExpectedFileBits(0600));
  // Replacing the file leaves nothing else behind in its folder.
  ASSERT_TRUE(WriteSignedJSON(Path(), Note{"другая", 1}));
  // After a second write only the file itself remains: the temporary file was renamed away.
  EXPECT_EQ(testing::FilesBelow(base::DirName(Path())), std::vector<std::string>{Path()});
  Note second;
  ASSERT_TRUE(ReadSignedJSON(Path(), second));
  EXPECT_EQ(second, (Note{"другая", 1}));
}

TEST_F(SignedJSONTest, KeyDependsOnHostAndExecutablePath) {
  ASSERT_TRUE(WriteSignedJSON(Path(), kNote));
  std::string exe = *base::ExecutablePath();
  struct Case {
    const char* name;
    std::string host;
    std::string exe;
  } cases[] = {
      {"host renamed", "other-host", exe},
      {"executable moved", "velmira-test-host", dir().File("elsewhere/velmira")},
      {"executable renamed", "velmira-test-host", exe + "2"},
  };
  for (const auto& c : cases) {
    // Each case changes one fact and restores the other to its normal value.
    base::testing::OverrideHostName(c.host);
    base::testing::OverrideExecutablePath(c.exe);
    Note target{"нетронутая", 7};
    auto st = ReadSignedJSON(Path(), target);
    ASSERT_FALSE(st) << c.name;
    EXPECT_TRUE(st.error().SameAs(ErrBadSignature)) << c.name << ": " << st.error().message();
    EXPECT_EQ(st.error().message(), "файл изменён или повреждён (неверная подпись)");
    // A failed read must leave the target exactly as it was.
    EXPECT_EQ(target, (Note{"нетронутая", 7})) << c.name;
  }
  // Restoring both facts makes the same file verify again, which shows the failures came from the
  // key and not from the file.
  base::testing::OverrideHostName("velmira-test-host");
  base::testing::OverrideExecutablePath(exe);
  Note back;
  EXPECT_TRUE(ReadSignedJSON(Path(), back));
}

TEST_F(SignedJSONTest, MissingHostNameOrExecutablePathStillSignsConsistently) {
  // Facts that cannot be obtained count as empty text: the key is still stable between runs.
  base::testing::OverrideHostName("");
  ASSERT_TRUE(WriteSignedJSON(Path(), kNote));
  Note back;
  EXPECT_TRUE(ReadSignedJSON(Path(), back));
  // The missing host name contributes empty text, so the key is SHA-256 of "|" + path + "|" +
  // label.
  EXPECT_EQ(signingKey(),
            base::Sha256("|" + *base::ExecutablePath() + "|" + std::string(kCurrentStorageLabel)));
}

TEST_F(SignedJSONTest, LegacyLabelVerifiesAndIsResignedWithTheCurrentOne) {
  ASSERT_NE(kCurrentStorageLabel, kLegacyStorageLabel);
  ASSERT_TRUE(base::MkdirAll(base::DirName(Path()), 0755));
  // An envelope is written by hand under the legacy label, as an older release would have written
  // it.
  ASSERT_TRUE(base::WriteFile(Path(), Envelope(kPayload, kLegacyStorageLabel), 0600));
  Note back;
  auto st = ReadSignedJSON(Path(), back);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(back, kNote);

  // Saving the record again signs it under the current label, so the bytes now differ from the
  // legacy envelope.
  ASSERT_TRUE(WriteSignedJSON(Path(), back));
  EXPECT_EQ(*base::ReadFile(Path()), Envelope(kPayload, kCurrentStorageLabel));
  EXPECT_NE(*base::ReadFile(Path()), Envelope(kPayload, kLegacyStorageLabel));
}

enum class Want { kOK, kBadFormat, kBadSignature, kParseError };

TEST_F(SignedJSONTest, FailureTable) {
  std::string good = Envelope(kPayload);
  std::string tag = base::HexEncode(base::HmacSha256(base::AsBytes(signingKey()), kPayload));
  std::string b64 = base::Base64Encode(kPayload);
  // One payload character changed such that "p" still decodes: "count": 42 -> 43.
  std::string altered = kPayload;
  altered.replace(altered.find("42"), 2, "43");
  std::string upper_tag = tag;
  for (char& c : upper_tag) c = char(toupper(c));

  struct Case {
    const char* name;
    std::string data;
    Want read;    // ReadSignedJSON of the same bytes in a file
    Want decode;  // DecodeSignedBytes
  } cases[] = {
      {"good", good, Want::kOK, Want::kOK},
      {"upper-case tag", Envelope(kPayload, kCurrentStorageLabel, 1, b64, upper_tag), Want::kOK,
       Want::kOK},
      {"compact, keys in other case, extra key",
       R"({"X":true,"M":")" + tag + R"(","P":")" + b64 + R"(","V":1})", Want::kOK, Want::kOK},
      {"plain words", "just some plain words", Want::kParseError, Want::kBadFormat},
      {"empty file", "", Want::kParseError, Want::kBadFormat},
      {"array", "[1, 2]", Want::kParseError, Want::kBadFormat},
      {"v is text", R"({"v":"1","p":")" + b64 + R"(","m":")" + tag + R"("})", Want::kParseError,
       Want::kBadFormat},
      {"p is a number", R"({"v":1,"p":5,"m":")" + tag + R"("})", Want::kParseError,
       Want::kBadFormat},
      {"text after the envelope", good + " {}", Want::kParseError, Want::kBadFormat},
      {"plain unsigned document", kPayload, Want::kBadFormat, Want::kBadFormat},
      {"v is 2", Envelope(kPayload, kCurrentStorageLabel, 2), Want::kBadFormat, Want::kBadFormat},
      {"v is 0", Envelope(kPayload, kCurrentStorageLabel, 0), Want::kBadFormat, Want::kBadFormat},
      {"p empty", Envelope(kPayload, kCurrentStorageLabel, 1, ""), Want::kBadFormat,
       Want::kBadFormat},
      {"m empty", Envelope(kPayload, kCurrentStorageLabel, 1, std::nullopt, ""), Want::kBadFormat,
       Want::kBadFormat},
      {"p not Base64", Envelope(kPayload, kCurrentStorageLabel, 1, "@@" + b64), Want::kBadFormat,
       Want::kBadFormat},
      {"p without padding", Envelope(kPayload, kCurrentStorageLabel, 1, b64 + "A"),
       Want::kBadFormat, Want::kBadFormat},
      {"payload changed", Envelope(kPayload, kCurrentStorageLabel, 1, base::Base64Encode(altered)),
       Want::kBadSignature, Want::kBadSignature},
      {"m of 63 digits", Envelope(kPayload, kCurrentStorageLabel, 1, std::nullopt, tag.substr(1)),
       Want::kBadSignature, Want::kBadSignature},
      {"m of 62 digits", Envelope(kPayload, kCurrentStorageLabel, 1, std::nullopt, tag.substr(2)),
       Want::kBadSignature, Want::kBadSignature},
      {"m not hexadecimal",
       Envelope(kPayload, kCurrentStorageLabel, 1, std::nullopt, "zz" + tag.substr(2)),
       Want::kBadSignature, Want::kBadSignature},
      {"m under another label", Envelope(kPayload, "velmira storage signing key 3"),
       Want::kBadSignature, Want::kBadSignature},
      {"payload not JSON", Envelope("not json"), Want::kParseError, Want::kParseError},
      {"payload of the wrong shape", Envelope(R"({"count": "many"})"), Want::kParseError,
       Want::kParseError},
      {"payload with text after it", Envelope(kPayload + " x"), Want::kParseError,
       Want::kParseError},
  };

  // On failure the target must still be a default Note. A parse error matches neither ErrBadFormat
  // nor ErrBadSignature.
  auto check = [](const char* name, const char* op, const base::Status& st, const Note& target,
                  Want want) {
    SCOPED_TRACE(std::string(name) + " / " + op);
    if (want == Want::kOK) {
      ASSERT_TRUE(st) << st.error().message();
      EXPECT_EQ(target, kNote);
      return;
    }
    ASSERT_FALSE(st);
    EXPECT_EQ(target, Note{}) << "target changed on failure";
    EXPECT_EQ(st.error().SameAs(ErrBadFormat), want == Want::kBadFormat) << st.error().message();
    EXPECT_EQ(st.error().SameAs(ErrBadSignature), want == Want::kBadSignature)
        << st.error().message();
    EXPECT_FALSE(st.error().message().empty());
  };
  ASSERT_TRUE(base::MkdirAll(base::DirName(Path()), 0755));
  for (const auto& c : cases) {
    // The same bytes go to the file and to DecodeSignedBytes, so both entry points see identical
    // input.
    ASSERT_TRUE(base::WriteFile(Path(), c.data, 0600));
    Note read_target;
    check(c.name, "read", ReadSignedJSON(Path(), read_target), read_target, c.read);
    Note decode_target;
    check(c.name, "decode", DecodeSignedBytes(c.data, decode_target), decode_target, c.decode);
    // Reading must never modify the file, even when it fails.
    EXPECT_EQ(*base::ReadFile(Path()), c.data) << c.name << ": a failed read changed the file";
  }
}

TEST_F(SignedJSONTest, ErrorTexts) {
  EXPECT_EQ(ErrBadFormat.message(), "неверный формат файла");
  EXPECT_EQ(ErrBadSignature.message(), "файл изменён или повреждён (неверная подпись)");
  Note n;
  auto st = DecodeSignedBytes(Envelope(R"({"count": "many"})"), n);
  ASSERT_FALSE(st);
  // The payload's parse error names the record and field given to ObjectReader::Open, here
  // storage.Note.count.
  EXPECT_NE(
      st.error().message().find("cannot unmarshal string into Go struct field storage.Note.count"),
      std::string::npos)
      << st.error().message();
}

TEST_F(SignedJSONTest, MissingFileIsNotExist) {
  Note n;
  auto st = ReadSignedJSON(dir().File("nowhere/note.json"), n);
  ASSERT_FALSE(st);
  // A missing file keeps its base::ErrNotExist identity instead of being mapped to ErrBadFormat.
  EXPECT_TRUE(st.error().Is(base::ErrNotExist)) << st.error().message();
  EXPECT_FALSE(st.error().Is(ErrBadFormat));
}

TEST_F(SignedJSONTest, WriteFailureIsReturnedAndWritesNothing) {
  std::string blocker = dir().File("blocker");
  // A regular file where the folder should be makes creating the folder fail, and that file is
  // left untouched.
  ASSERT_TRUE(base::WriteFile(blocker, "a file where a folder should be", 0600));
  auto st = WriteSignedJSON(base::JoinPath(blocker, "note.json"), kNote);
  ASSERT_FALSE(st);
  EXPECT_EQ(*base::ReadFile(blocker), "a file where a folder should be");

  // A folder in the file's place: the rename fails and no temporary file stays behind.
  std::string folder = dir().File("data/note.json");
  // With a folder at the target path the rename fails, and an empty listing shows that the
  // temporary file was removed.
  ASSERT_TRUE(base::MkdirAll(base::JoinPath(folder, "inner"), 0755));
  EXPECT_FALSE(WriteSignedJSON(folder, kNote));
  EXPECT_TRUE(testing::FilesBelow(dir().File("data")).empty());
}

TEST_F(SignedJSONTest, VerifyHMAC) {
  std::string tag = base::HexEncode(base::HmacSha256(base::AsBytes(signingKey()), "payload"));
  std::string legacy = base::HexEncode(
      base::HmacSha256(base::AsBytes(signingKeyFromSalt(kLegacyStorageLabel)), "payload"));
  EXPECT_TRUE(verifyHMAC("payload", tag));
  EXPECT_TRUE(verifyHMAC("payload", legacy));
  EXPECT_FALSE(verifyHMAC("payload!", tag));
  // A tag with extra digits must fail, as must an empty one.
  EXPECT_FALSE(verifyHMAC("payload", tag + "00"));
  EXPECT_FALSE(verifyHMAC("payload", ""));
  // A 63-digit tag has odd length, so it fails to decode.
  EXPECT_FALSE(verifyHMAC("payload", tag.substr(0, 63)));
}

}  // namespace
}  // namespace storage
