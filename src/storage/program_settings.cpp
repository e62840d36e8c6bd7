/*
 * Loads and saves the program's settings as signed JSON at config::SettingsPath(). It upgrades old
 * versions, folds free-text choices onto allowed lowercase values, and keeps the host access code
 * protected in the file but plain in memory. LoadProgramSettings reads, migrates and normalizes.
 * When the file is missing, or has a bad signature or format, defaults are written in its place,
 * and a bad file is first kept aside. Loading and saving run under one mutex, and ToJSON and
 * FromJSON give the record's file form.
 */
#include "storage/program_settings.h"

#include <array>
#include <mutex>

#include "accesscode/accesscode.h"
#include "base/log.h"
#include "base/utf8.h"
#include "config/config.h"
#include "storage/signed_json.h"
#include "storage/stored_code.h"

namespace storage {
namespace {

constexpr int kCurrentVersion = 5;
constexpr std::string_view kDefaultStreamMode = "jpeg";
constexpr std::string_view kDefaultThemeID = "aerial";
constexpr std::array<std::string_view, 3> kStreamModes = {"jpeg", "tiles", "video"};
constexpr std::string_view kDefaultVideoCodec = "vp8";
constexpr std::array<std::string_view, 2> kVideoCodecs = {"vp8", "vp9"};
constexpr std::array<std::string_view, 12> kThemeIDs = {"aerial", "sky",   "ocean", "light",
                                                        "dark",   "dusk",  "mist",  "sage",
                                                        "sand",   "slate", "peach", "taxi"};

std::mutex settings_mu;

// Unicode lower-casing as far as it matters for matching ASCII identifiers: ASCII capitals, and
// the two non-ASCII capitals whose lower case is an ASCII letter (İ → i, the Kelvin sign → k).
std::string LowerForMatch(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    base::Rune r = base::DecodeRune(s);
    // For example, "Tİles" lowers to "tiles" and so matches a stream mode.
    if (r.valid && r.rune == U'\u0130') {
      out += 'i';
    } else if (r.valid && r.rune == U'\u212A') {
      out += 'k';
    } else {
      out += base::ToLowerASCII(s.substr(0, size_t(r.size)));
    }
    s.remove_prefix(size_t(r.size));
  }
  return out;
}

// Trims and lowers the text and returns it when it equals an allowed value. Anything else, the
// empty string included, gives the fallback: " VP9 " becomes "vp9", but "h264" becomes "vp8".
template <size_t N>
std::string OneOf(std::string_view text, const std::array<std::string_view, N>& allowed,
                  std::string_view fallback) {
  std::string lowered = LowerForMatch(base::TrimSpace(text));
  for (std::string_view a : allowed) {
    if (lowered == a) return lowered;
  }
  return std::string(fallback);
}

// Steps a record up one version at a time, and steps 2 and 5 fill an empty stream mode and an
// empty theme. A version-1 record with neither ends at version 5 with "jpeg" and "aerial".
// Versions above 5 are left alone.
void Migrate(ProgramSettings& s) {
  if (s.Version <= 0) s.Version = 1;
  if (s.Version < 2) {
    s.Version = 2;
    if (s.StreamMode.empty()) s.StreamMode = kDefaultStreamMode;
  }
  if (s.Version < 3) s.Version = 3;
  if (s.Version < 4) s.Version = 4;
  if (s.Version < 5) {
    s.Version = 5;
    if (s.ThemeID.empty()) s.ThemeID = kDefaultThemeID;
  }
}

// A null pointer saves the defaults. The caller's record is normalized in place, and its version
// is never lowered.
base::Status SaveUnlocked(ProgramSettings* s) {
  ProgramSettings defaults = DefaultProgramSettings();
  if (s == nullptr) s = &defaults;
  if (s->Version < kCurrentVersion) s->Version = kCurrentVersion;
  s->StreamMode = NormalizeStreamMode(s->StreamMode);
  s->ThemeID = NormalizeThemeID(s->ThemeID);
  s->VideoCodec = NormalizeVideoCodec(s->VideoCodec);
  s->HostAccessCode = base::TrimSpaceCopy(s->HostAccessCode);

  // The file gets the protected code through a copy, so the caller keeps the plain one.
  ProgramSettings stored = *s;
  auto code = protectStoredCode(s->HostAccessCode);
  if (!code) return base::Fail(code.error());
  stored.HostAccessCode = std::move(*code);
  return WriteSignedJSON(config::SettingsPath(), stored);
}

// Keeps a file that failed its check as "<name>.bad" (replacing an older one) before the defaults
// are written over it, so the user's choices can still be looked at or restored by hand.
void SetAside(const std::string& path) {
  std::string bad = path + ".bad";
  if (auto st = base::Rename(path, bad); st) {
    base::Log("app_settings: прежний файл сохранён как", bad);
  } else {
    base::Log("app_settings: прежний файл не сохранён:", st.error());
  }
}

// A failed write is ignored, and the defaults are returned either way.
ProgramSettings SaveDefaults() {
  ProgramSettings s = DefaultProgramSettings();
  (void)SaveUnlocked(&s);
  return s;
}

}  // namespace

// Members at their usual values are left out. The video stream is stored inverted as
// videoStreamOff, and the codec only when it is not vp8, so absent members leave the record as it
// was when read back.
base::json::Value ToJSON(const ProgramSettings& s) {
  base::json::Value v = base::json::Value::object();
  v["version"] = s.Version;
  if (!s.StreamMode.empty()) v["streamMode"] = s.StreamMode;
  if (!s.HostAccessCode.empty()) v["hostAccessCode"] = s.HostAccessCode;
  if (s.HostViewerOnly) v["hostViewerOnly"] = true;
  if (s.OutboundViewerOnly) v["outboundViewerOnly"] = true;
  if (!s.ThemeID.empty()) v["themeId"] = s.ThemeID;
  if (!s.VideoStream) v["videoStreamOff"] = true;
  if (!s.VideoCodec.empty() && s.VideoCodec != kDefaultVideoCodec) v["videoCodec"] = s.VideoCodec;
  if (s.SharedClipboardOff) v["sharedClipboardOff"] = true;
  return v;
}

base::Status FromJSON(const base::json::Value& v, ProgramSettings& s) {
  auto r = base::json::ObjectReader::Open(v, "storage.ProgramSettings");
  if (!r) return base::Fail(r.error());
  // Seeded from the current value so that an absent videoStreamOff keeps it.
  bool video_off = !s.VideoStream;
  // Every Get in the list runs before any result is checked, so other fields may already be
  // changed when one fails. decodeJSONRecord guards against this by decoding into a copy.
  for (auto st :
       {r->Get("version", s.Version), r->Get("streamMode", s.StreamMode),
        r->Get("hostAccessCode", s.HostAccessCode), r->Get("hostViewerOnly", s.HostViewerOnly),
        r->Get("outboundViewerOnly", s.OutboundViewerOnly), r->Get("themeId", s.ThemeID),
        r->Get("videoStreamOff", video_off), r->Get("videoCodec", s.VideoCodec),
        r->Get("sharedClipboardOff", s.SharedClipboardOff)}) {
    if (!st) return st;
  }
  s.VideoStream = !video_off;
  return {};
}

ProgramSettings DefaultProgramSettings() {
  ProgramSettings s;
  s.Version = kCurrentVersion;
  s.StreamMode = kDefaultStreamMode;
  s.ThemeID = kDefaultThemeID;
  return s;
}

base::Result<ProgramSettings> LoadProgramSettings() {
  std::lock_guard lock(settings_mu);
  ProgramSettings s;
  std::string path = config::SettingsPath();
  if (auto st = ReadSignedJSON(path, s); !st) {
    const base::Error& e = st.error();
    // A missing file is first use: the defaults are written and returned.
    if (e.Is(base::ErrNotExist)) return SaveDefaults();
    if (e.Is(ErrBadSignature) || e.Is(ErrBadFormat)) {
      base::Log("app_settings: неверная подпись или формат — восстановлены настройки по умолчанию");
      SetAside(path);
      return SaveDefaults();
    }
    // Any other read error is returned, and nothing is written.
    return base::Fail(e);
  }
  // Migration runs before normalization, which would also turn any leftover empty values into
  // defaults.
  Migrate(s);
  s.StreamMode = NormalizeStreamMode(s.StreamMode);
  s.ThemeID = NormalizeThemeID(s.ThemeID);
  s.VideoCodec = NormalizeVideoCodec(s.VideoCodec);
  // A code that does not unprotect comes back empty, so the setting is dropped rather than the
  // load failing.
  s.HostAccessCode = unprotectStoredCode(s.HostAccessCode);
  // A code that unprotects but fails the host-code check is cleared and logged, not returned.
  if (!s.HostAccessCode.empty() && !accesscode::IsValidHostCode(s.HostAccessCode)) {
    base::Log(
        "app_settings: код доступа сброшен (неверный формат; нужен 6 символов: кириллица и цифры, "
        "одна заглавная)");
    s.HostAccessCode.clear();
  }
  return s;
}

base::Status SaveProgramSettings(ProgramSettings* s) {
  std::lock_guard lock(settings_mu);
  return SaveUnlocked(s);
}

std::string NormalizeStreamMode(std::string_view mode) {
  return OneOf(mode, kStreamModes, kDefaultStreamMode);
}

std::string NormalizeThemeID(std::string_view id) {
  return OneOf(id, kThemeIDs, kDefaultThemeID);
}

std::string NormalizeVideoCodec(std::string_view codec) {
  return OneOf(codec, kVideoCodecs, kDefaultVideoCodec);
}

// An unknown mode normalizes to jpeg and so gets the standard description.
std::string StreamModeDescriptionRU(std::string_view mode) {
  std::string m = NormalizeStreamMode(mode);
  if (m == "tiles") return "тайлы (изменившиеся области)";
  if (m == "video") return "экономный поток (JPEG, ниже FPS; то же разрешение)";
  return "стандарт (полные JPEG-кадры)";
}

}  // namespace storage
