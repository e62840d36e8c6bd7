/*
 * Checks the settings store against a real file in the folder that the StorageTest fixture
 * provides. It covers first start, the replacement of a file whose envelope fails, the errors that
 * leave a file alone, migration and normalisation on load, stored access codes, the exact keys a
 * save writes, and the normalisers. Most cases write the file through the signing helpers or
 * SaveProgramSettings, then call LoadProgramSettings. They compare both the returned record and
 * OnDisk(), which reads the file without going through the loader. LogCapture collects the lines
 * each load logs, so a case can require exact lines or none.
 */
#include "storage/program_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "config/config.h"
#include "file_modes.h"
#include "storage/signed_json.h"
#include "storage/storage_test_support.h"
#include "storage/stored_code.h"

namespace storage {
namespace {

// The exact line a load logs when it replaces a failed file with the defaults; it is compared
// whole, so the loader's wording and this constant must change together.
constexpr const char* kResetLine =
    "app_settings: неверная подпись или формат — восстановлены настройки по умолчанию";
// The line a load logs when it drops a malformed stored code; StoredCodes counts it per case.
constexpr const char* kCodeDroppedLine =
    "app_settings: код доступа сброшен (неверный формат; нужен 6 символов: кириллица и цифры, "
    "одна заглавная)";

// Aggregate initialisation fills the six original members in declaration order. The video and
// clipboard members keep their defaults (on, "vp8", clipboard on), so these records equal loaded
// ones whose payload lacks those keys.
ProgramSettings Settings(int version, std::string mode, std::string code, bool host_vo, bool out_vo,
                         std::string theme) {
  return {version, std::move(mode), std::move(code), host_vo, out_vo, std::move(theme)};
}

// The default record with only the two video members changed, so each case differs from the
// defaults in exactly these members.
ProgramSettings VideoSettings(bool on, std::string codec) {
  ProgramSettings s = Settings(5, "jpeg", "", false, false, "aerial");
  s.VideoStream = on;
  s.VideoCodec = std::move(codec);
  return s;
}

// The helpers read and write the file directly, bypassing LoadProgramSettings, so the loader's
// migration and fallbacks cannot hide what is actually on disk.
class ProgramSettingsTest : public testing::StorageTest {
 protected:
  std::string Path() const { return config::SettingsPath(); }
  // Writes `payload` as a correctly signed settings file.
  void WritePayload(const std::string& payload) {
    // An ASSERT inside a void helper returns only from the helper; the calling case keeps running,
    // and a failed write then shows up again in its later expectations.
    ASSERT_TRUE(writeSignedPayload(Path(), payload));
  }
  // The settings file as it verifies now.
  ProgramSettings OnDisk() {
    ProgramSettings s;
    // EXPECT rather than ASSERT because the helper returns a value; a verification failure is
    // reported with its message and the record is still returned for comparison.
    auto st = ReadSignedJSON(Path(), s);
    EXPECT_TRUE(st) << st.error().message();
    return s;
  }
};

TEST_F(ProgramSettingsTest, SettingsLiveBesideTheExecutable) {
  // The file sits directly in AppDir(), the executable's folder as the fixture sets it up.
  EXPECT_EQ(Path(), base::JoinPath(AppDir(), "app_settings.json"));
}

TEST_F(ProgramSettingsTest, FirstStartGivesAndWritesTheDefaults) {
  base::LogCapture log;
  auto s = LoadProgramSettings();
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(*s, Settings(5, "jpeg", "", false, false, "aerial"));
  // Comparing against both the literal record and DefaultProgramSettings() pins the default values
  // themselves, not only agreement with the function.
  EXPECT_EQ(*s, DefaultProgramSettings());
  EXPECT_EQ(OnDisk(), DefaultProgramSettings());
  // The written file gets owner-only 0600 bits, as ExpectedFileBits maps them for the platform.
  EXPECT_EQ(*base::PermissionBits(Path()), testsupport::ExpectedFileBits(0600));
  // A missing file is an ordinary first start, so nothing is logged.
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ProgramSettingsTest, UnusableEnvelopeIsReplacedByDefaults) {
  // A record far from the defaults, so a load that returned the file's content instead of the
  // defaults would fail the comparison.
  ProgramSettings mine = Settings(5, "tiles", "Ж12345", true, true, "dark");
  struct Case {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"signed on another computer",
       [&] {
         // The signature depends on the host name: a file saved under another name fails
         // verification once the name is restored.
         base::testing::OverrideHostName("another-computer");
         ASSERT_TRUE(SaveProgramSettings(&mine));
         base::testing::OverrideHostName("velmira-test-host");
       }},
      {"executable moved",
       [&] {
         std::string exe = *base::ExecutablePath();
         // The signature also depends on the executable's path: the file is signed under a changed
         // path, then the real path is restored.
         base::testing::OverrideExecutablePath(exe + "-old");
         ASSERT_TRUE(WriteSignedJSON(Path(), mine));
         base::testing::OverrideExecutablePath(exe);
       }},
      {"unsigned document",
       [&] { ASSERT_TRUE(base::WriteFile(Path(), base::json::Marshal(ToJSON(mine)), 0600)); }},
      {"envelope version 2",
       [&] { ASSERT_TRUE(base::WriteFile(Path(), R"({"v":2,"p":"e30=","m":"00"})", 0600)); }},
  };
  // The cases run one after another in one folder: each failed file replaces the ".bad" kept from
  // the case before, so exactly one is kept.
  std::string bad = Path() + ".bad";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case runs in the same folder, so the previous case's defaults and .bad are still
    // present; make() overwrites the settings file.
    ASSERT_TRUE(base::MkdirAll(AppDir(), 0755));
    c.make();
    // The failed file's bytes, to be compared with the .bad copy that the load must keep.
    std::string failed = *base::ReadFile(Path());
    base::LogCapture log;
    auto s = LoadProgramSettings();
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(*s, DefaultProgramSettings());
    // Exactly two lines, in order: first the reset, then where the failed file was set aside.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               kResetLine, "app_settings: прежний файл сохранён как " + bad}));
    EXPECT_EQ(OnDisk(), DefaultProgramSettings());
    // The .bad holds the failed bytes unchanged, so it is the old file set aside, not a rewrite.
    EXPECT_EQ(base::ReadFile(bad).value_or(""), failed);
    EXPECT_EQ(testing::FilesBelow(AppDir()).size(), 2u);  // the defaults and one .bad
  }
}

TEST_F(ProgramSettingsTest, FileThatCannotBeSetAsideIsStillReplacedByDefaults) {
  // A non-empty folder occupies the .bad name, so setting the failed file aside fails.
  ASSERT_TRUE(base::MkdirAll(base::JoinPath(Path() + ".bad", "occupied"), 0755));
  // An envelope of version 2, which fails the envelope check and so takes the replacement path.
  ASSERT_TRUE(base::WriteFile(Path(), R"({"v":2,"p":"e30=","m":"00"})", 0600));
  base::LogCapture log;
  auto s = LoadProgramSettings();
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(*s, DefaultProgramSettings());
  EXPECT_EQ(OnDisk(), DefaultProgramSettings());
  // Only the prefix of the second line is compared, because the system's rename message that
  // follows it varies.
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_EQ(log.Lines()[0], kResetLine);
  EXPECT_EQ(log.Lines()[1].rfind("app_settings: прежний файл не сохранён: rename ", 0), 0u)
      << log.Lines()[1];
}

// The loader returns an error only when the file cannot be read or its verified payload does not
// parse into the record.
TEST_F(ProgramSettingsTest, UnreadableOrUnparseableFileIsAnErrorAndStays) {
  struct Case {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"not JSON", [&] { ASSERT_TRUE(base::WriteFile(Path(), "version=5", 0600)); }},
      {"empty", [&] { ASSERT_TRUE(base::WriteFile(Path(), "", 0600)); }},
      {"payload not JSON", [&] { WritePayload("version: 5"); }},
      {"payload of the wrong type", [&] { WritePayload(R"({"version": "5"})"); }},
      {"payload an array", [&] { WritePayload("[]"); }},
      {"a folder in the file's place",
       [&] { ASSERT_TRUE(base::MkdirAll(base::JoinPath(Path(), "x"), 0755)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Wipes the folder, ignoring errors, so each case starts with only what make() creates;
    // FilesBelow then compares the whole tree.
    std::filesystem::remove_all(AppDir(), ec);
    ASSERT_TRUE(base::MkdirAll(AppDir(), 0755));
    c.make();
    auto before = testing::FilesBelow(AppDir());
    // value_or: the folder case cannot be read as a file, so its "bytes" are empty text both
    // before and after the load.
    std::string bytes = base::ReadFile(Path()).value_or("");
    base::LogCapture log;
    auto s = LoadProgramSettings();
    // An error with no log line, no .bad and the file untouched; callers then use the defaults
    // themselves.
    EXPECT_FALSE(s);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(base::ReadFile(Path()).value_or(""), bytes);
    EXPECT_EQ(testing::FilesBelow(AppDir()), before);
  }
}

// A validly signed payload isolates the loader's own changes. Versions below 5 (1, -3 or absent)
// become 5 while 9 is kept. Mode and theme are trimmed and lower-cased or fall back ("mjpeg" to
// "jpeg", "neon" to "aerial"). Keys match without regard to case, unknown keys are ignored, and
// null reads as absent.
TEST_F(ProgramSettingsTest, MigrationAndNormalisationOnLoad) {
  struct Case {
    const char* payload;
    ProgramSettings want;
  } cases[] = {
      {R"({"version": 1})", Settings(5, "jpeg", "", false, false, "aerial")},
      {R"({})", Settings(5, "jpeg", "", false, false, "aerial")},
      {R"({"version": -3, "streamMode": "video"})",
       Settings(5, "video", "", false, false, "aerial")},
      {R"({"version": 2, "themeId": "sand"})", Settings(5, "jpeg", "", false, false, "sand")},
      {R"({"version": 4, "streamMode": "tiles", "themeId": "dusk", "hostViewerOnly": true})",
       Settings(5, "tiles", "", true, false, "dusk")},
      {R"({"version": 5, "outboundViewerOnly": true})",
       Settings(5, "jpeg", "", false, true, "aerial")},
      {R"({"version": 9, "streamMode": "  TILES\t", "themeId": "Ocean"})",
       Settings(9, "tiles", "", false, false, "ocean")},
      {R"({"version": 5, "streamMode": "mjpeg", "themeId": "neon"})",
       Settings(5, "jpeg", "", false, false, "aerial")},
      {R"({"Version": 5, "STREAMMODE": "video", "ThemeId": "taxi", "unknown": [1]})",
       Settings(5, "video", "", false, false, "taxi")},
      {R"({"version": 5, "streamMode": null, "themeId": "mist"})",
       Settings(5, "jpeg", "", false, false, "mist")},
      {R"({"version": 5, "sharedClipboardOff": true})", [] {
         // The clipboard switch is read like the original members and kept as set.
         ProgramSettings s = Settings(5, "jpeg", "", false, false, "aerial");
         s.SharedClipboardOff = true;
         return s;
       }()},
  };
  for (const auto& c : cases) {
    WritePayload(c.payload);
    // The bytes before the load, used to show that a load that only migrates writes nothing.
    std::string bytes = *base::ReadFile(Path());
    auto s = LoadProgramSettings();
    ASSERT_TRUE(s) << c.payload << ": " << s.error().message();
    EXPECT_EQ(*s, c.want) << c.payload;
    // The migrated record is not written back.
    EXPECT_EQ(*base::ReadFile(Path()), bytes) << c.payload;
  }
}

// The video members: absent (a file of the original program, or one it rewrote) means on with
// VP8; they sit beside the original members, which read as before.
TEST_F(ProgramSettingsTest, VideoMembersOnLoad) {
  struct Case {
    const char* payload;
    ProgramSettings want;
  } cases[] = {
      {R"({"version": 5, "streamMode": "tiles"})", VideoSettings(true, "vp8")},
      {R"({"version": 5, "videoStreamOff": true, "videoCodec": "vp9"})",
       VideoSettings(false, "vp9")},
      {R"({"version": 5, "videoStreamOff": false, "videoCodec": " VP9 "})",
       VideoSettings(true, "vp9")},
      {R"({"version": 5, "VideoStreamOff": true, "videoCodec": "av1"})",
       VideoSettings(false, "vp8")},
      {R"({"version": 5, "videoStreamOff": null, "videoCodec": null})", VideoSettings(true, "vp8")},
  };
  // The loop is non-const so the expectation can be patched: VideoSettings always uses "jpeg", and
  // the one payload holding "tiles" needs that mode. Traced: videoStreamOff true gives VideoStream
  // false, " VP9 " becomes "vp9", "av1" falls back to "vp8", and null reads as absent.
  for (auto& c : cases) {
    if (std::string(c.payload).find("tiles") != std::string::npos) c.want.StreamMode = "tiles";
    WritePayload(c.payload);
    auto s = LoadProgramSettings();
    ASSERT_TRUE(s) << c.payload << ": " << s.error().message();
    EXPECT_EQ(*s, c.want) << c.payload;
  }
  // A member of the wrong kind makes the payload unreadable, as for the other members.
  WritePayload(R"({"version": 5, "videoStreamOff": "yes"})");
  // A string where a bool belongs is a parse error, not a fallback, so the whole load fails.
  EXPECT_FALSE(LoadProgramSettings());
}

// Migration happens in memory only; the file keeps version 1 until a save writes the normalised
// record with version 5.
TEST_F(ProgramSettingsTest, VersionOneFileStaysVersionOneUntilTheNextSave) {
  WritePayload(R"({"version": 1})");
  auto s = LoadProgramSettings();
  ASSERT_TRUE(s);
  EXPECT_EQ(OnDisk().Version, 1);
  // &*s: the save takes a pointer and normalises the loaded record in place before writing it.
  ASSERT_TRUE(SaveProgramSettings(&*s));
  EXPECT_EQ(OnDisk(), Settings(5, "jpeg", "", false, false, "aerial"));
}

// Normalisation raises the version to at least 5 but never lowers it, so 9 survives a load, a save
// and another load.
TEST_F(ProgramSettingsTest, NewerVersionSurvivesLoadAndSave) {
  WritePayload(R"({"version": 9, "streamMode": "video"})");
  auto s = LoadProgramSettings();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Version, 9);
  ASSERT_TRUE(SaveProgramSettings(&*s));
  EXPECT_EQ(OnDisk().Version, 9);
  EXPECT_EQ(LoadProgramSettings()->Version, 9);
}

TEST_F(ProgramSettingsTest, StoredCodes) {
  auto protect = [](const std::string& code) { return *protectStoredCode(code); };
  // A protected value that this user cannot unprotect; it reads as empty without a log line.
  std::string other_user = ProtectedForAnotherUser("Ж12345");
  struct Case {
    const char* name;
    std::string stored;
    std::string want;
    bool logged;
  } cases[] = {
      {"protected well-formed", protect("Ж12345"), "Ж12345", false},
      {"plain well-formed", "Ж12345", "Ж12345", false},
      // Neither a code nor a protected value: it reads as empty, so there is nothing to drop.
      {"plain, six small Cyrillic letters", "привет", "", false},
      {"protected, six small Cyrillic letters", protect("привет"), "", true},
      {"protected, too long", protect("Ж123456"), "", true},
      {"neither plain nor Base64", "###", "", false},
      {"protected by another user", other_user, "", false},
  };
  // Each stored value is written with WriteSignedJSON, bypassing the protection a save applies.
  // Only a value that unprotects to a malformed code is logged as dropped. A plain well-formed
  // code is accepted as it is. A value that is neither a well-formed code nor unprotectable reads
  // as empty without a log line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramSettings stored = Settings(5, "jpeg", c.stored, false, false, "aerial");
    ASSERT_TRUE(WriteSignedJSON(Path(), stored));
    std::string bytes = *base::ReadFile(Path());
    base::LogCapture log;
    auto s = LoadProgramSettings();
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(s->HostAccessCode, c.want);
    EXPECT_EQ(log.Count(kCodeDroppedLine), c.logged ? 1u : 0u);
    EXPECT_EQ(log.Lines().size(), c.logged ? 1u : 0u);
    // A dropped code is dropped in memory only; the file keeps the stored value.
    EXPECT_EQ(*base::ReadFile(Path()), bytes);
  }
}

TEST_F(ProgramSettingsTest, SaveNormalisesInPlaceAndProtectsTheCode) {
  // Version 2, a padded upper-case mode, a code with surrounding whitespace and a capitalised
  // theme, each of which the save must normalise.
  ProgramSettings s = Settings(2, " VIDEO ", "  Ж12345\n", true, false, "Dusk");
  ASSERT_TRUE(SaveProgramSettings(&s));
  // The caller's record is normalised in place, and its code is trimmed but stays plain.
  EXPECT_EQ(s, Settings(5, "video", "Ж12345", true, false, "dusk"));

  ProgramSettings disk = OnDisk();
  // The disk holds the protected form, which unprotects back to the plain code.
  EXPECT_NE(disk.HostAccessCode, "Ж12345");
  EXPECT_EQ(unprotectStoredCode(disk.HostAccessCode), "Ж12345");
  // With the plain code swapped in, the disk record equals the normalised one, so the code is the
  // only member transformed on disk.
  disk.HostAccessCode = s.HostAccessCode;
  EXPECT_EQ(disk, s);
  // A fresh load unprotects the code again and returns the same record.
  EXPECT_EQ(*LoadProgramSettings(), s);
}

// Keys appear in member order, with empty texts and false switches left out. The video keys are
// written only when they differ from on and "vp8": "VP9" is written as "vp9", while "h264"
// normalises to "vp8" and writes neither key.
TEST_F(ProgramSettingsTest, WrittenKeys) {
  struct Case {
    ProgramSettings s;
    std::string want;  // the payload with the code's value left out
  } cases[] = {
      {Settings(5, "jpeg", "", false, false, "aerial"),
       "{\n  \"version\": 5,\n  \"streamMode\": \"jpeg\",\n  \"themeId\": \"aerial\"\n}"},
      {Settings(5, "tiles", "Ж12345", true, true, "sky"),
       "{\n  \"version\": 5,\n  \"streamMode\": \"tiles\",\n  \"hostAccessCode\": \"*\",\n"
       "  \"hostViewerOnly\": true,\n  \"outboundViewerOnly\": true,\n  \"themeId\": \"sky\"\n}"},
      {Settings(7, "video", "", false, true, "peach"),
       "{\n  \"version\": 7,\n  \"streamMode\": \"video\",\n  \"outboundViewerOnly\": true,\n"
       "  \"themeId\": \"peach\"\n}"},
      {VideoSettings(false, "VP9"),
       "{\n  \"version\": 5,\n  \"streamMode\": \"jpeg\",\n  \"themeId\": \"aerial\",\n"
       "  \"videoStreamOff\": true,\n  \"videoCodec\": \"vp9\"\n}"},
      {VideoSettings(true, "h264"),
       "{\n  \"version\": 5,\n  \"streamMode\": \"jpeg\",\n  \"themeId\": \"aerial\"\n}"},
  };
  // The shared clipboard's switch is written only when it is off, after the original members.
  ProgramSettings off = Settings(5, "jpeg", "", false, false, "aerial");
  off.SharedClipboardOff = true;
  // False is already the default; the assignment only makes the baseline case explicit.
  cases[0].s.SharedClipboardOff = false;
  // Copied into a vector so that the clipboard case can be appended to the table.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({off,
                 "{\n  \"version\": 5,\n  \"streamMode\": \"jpeg\",\n  \"themeId\": \"aerial\",\n"
                 "  \"sharedClipboardOff\": true\n}"});
  for (auto& c : all) {
    ASSERT_TRUE(SaveProgramSettings(&c.s));
    // The payload inside the signed envelope, parsed so that it can be re-indented in a fixed
    // form.
    std::string payload = testing::PayloadOf(Path());
    auto v = base::json::Unmarshal(payload);
    ASSERT_TRUE(v);
    // The protected code is replaced by "*" before the comparison, so only its presence and
    // position are checked.
    if (v->contains("hostAccessCode")) (*v)["hostAccessCode"] = "*";
    EXPECT_EQ(base::json::MarshalIndent(*v), c.want);
  }
}

// The second save replaces the file the first one wrote (a rename over an existing file).
TEST_F(ProgramSettingsTest, SavedTwiceReadsBackTheSecond) {
  ProgramSettings first = Settings(5, "tiles", "Ж12345", true, false, "dark");
  ProgramSettings second = Settings(5, "video", "", false, true, "sand");
  ASSERT_TRUE(SaveProgramSettings(&first));
  ASSERT_TRUE(SaveProgramSettings(&second));
  base::LogCapture log;
  auto s = LoadProgramSettings();
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(*s, second);
  // No log line, because the second file verifies.
  EXPECT_TRUE(log.Lines().empty());
  // Only the settings file remains, so the replacing save leaves no temporary file beside it.
  EXPECT_EQ(testing::FilesBelow(AppDir()), std::vector<std::string>{Path()});
}

TEST_F(ProgramSettingsTest, SavingNothingWritesTheDefaults) {
  WritePayload(R"({"version": 5, "streamMode": "tiles", "themeId": "dark"})");
  // nullptr writes the defaults, whatever the file held before.
  ASSERT_TRUE(SaveProgramSettings(nullptr));
  EXPECT_EQ(OnDisk(), DefaultProgramSettings());
}

TEST_F(ProgramSettingsTest, SaveFailureIsReturned) {
  ASSERT_TRUE(base::MkdirAll(base::DirName(AppDir()), 0755));
  // A regular file in the place of AppDir() makes the save's write fail.
  ASSERT_TRUE(base::WriteFile(AppDir(), "a file where the folder should be", 0600));
  ProgramSettings s = DefaultProgramSettings();
  EXPECT_FALSE(SaveProgramSettings(&s));
  // The failing save leaves the obstructing file's content unchanged.
  EXPECT_EQ(*base::ReadFile(AppDir()), "a file where the folder should be");
}

TEST(NormalizeStreamMode, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"jpeg", "jpeg"},        {"tiles", "tiles"}, {"video", "video"}, {" TILES ", "tiles"},
      {"Video\n", "video"},    {"", "jpeg"},       {"mjpeg", "jpeg"},  {"til es", "jpeg"},
      {"T\u0130LES", "tiles"},  // capital I with dot lower-cases to i
      {"ТАЙЛЫ", "jpeg"},
  };
  // Trimming covers newlines, but inner spaces make a value unknown, and a Cyrillic word is not
  // mapped to any mode.
  for (const auto& c : cases) EXPECT_EQ(NormalizeStreamMode(c.in), c.want) << c.in;
}

TEST(NormalizeThemeID, Table) {
  for (const char* id : {"aerial", "sky", "ocean", "light", "dark", "dusk", "mist", "sage", "sand",
                         "slate", "peach", "taxi"}) {
    // Each of the twelve identifiers maps to itself.
    EXPECT_EQ(NormalizeThemeID(id), id);
  }
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"Ocean", "ocean"},     {"  DARK\t", "dark"}, {"", "aerial"}, {"neon", "aerial"},
      {"sky blue", "aerial"}, {"S\u212AY", "sky"},  // the Kelvin sign lower-cases to k
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeThemeID(c.in), c.want) << c.in;
}

TEST(StreamModeDescriptionRU, Table) {
  // The description follows normalisation: " Tiles" gets the tiles text, and an unknown mode gets
  // the jpeg text.
  EXPECT_EQ(StreamModeDescriptionRU("jpeg"), "стандарт (полные JPEG-кадры)");
  EXPECT_EQ(StreamModeDescriptionRU(" Tiles"), "тайлы (изменившиеся области)");
  EXPECT_EQ(StreamModeDescriptionRU("video"), "экономный поток (JPEG, ниже FPS; то же разрешение)");
  EXPECT_EQ(StreamModeDescriptionRU("anything"), "стандарт (полные JPEG-кадры)");
}

}  // namespace
}  // namespace storage
