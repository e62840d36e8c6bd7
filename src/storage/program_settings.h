// The program settings: stream mode, the host's own access code, the two view-only switches and
// the colour theme, kept in the signed file "app_settings.json" beside the executable.
//
// No settings object lives in memory: every user loads the record, and a change is a load, one
// changed field and a save, so it takes effect at the next connection without notification.
// Loads and saves may run on any thread; a process-wide lock makes each load (with the write it
// may make) and each save whole against the others, and the last save wins.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace storage {

struct ProgramSettings {
  int Version = 0;                  // "version": schema version, 5 today
  std::string StreamMode;           // "streamMode": "jpeg", "tiles" or "video"
  std::string HostAccessCode;       // "hostAccessCode": empty for none; plain in memory only
  bool HostViewerOnly = false;      // "hostViewerOnly": viewers of this computer only watch
  bool OutboundViewerOnly = false;  // "outboundViewerOnly": this computer only watches others
  std::string ThemeID;              // "themeId": one of the twelve theme identifiers
  // The video track between two copies of this program. Written only when they differ from the
  // defaults (on, "vp8"): copies of the original program ignore both members when they read the
  // file and drop them when they write it, which leaves the defaults.
  bool VideoStream = true;         // "videoStreamOff": true when off
  std::string VideoCodec = "vp8";  // "videoCodec": "vp8" or "vp9"
  // "sharedClipboardOff": the shared clipboard with other copies of this program is off. Written
  // only when set, so the file of a user who keeps the default stays as an original copy writes
  // it; an original copy ignores the member (and drops it when it saves).
  bool SharedClipboardOff = false;

  bool operator==(const ProgramSettings&) const = default;
};

// The record as the file's payload holds it: empty texts and false switches left out.
base::json::Value ToJSON(const ProgramSettings& s);
base::Status FromJSON(const base::json::Value& v, ProgramSettings& s);

// Version 5, "jpeg", theme "aerial", no code, both switches off, video on with "vp8".
ProgramSettings DefaultProgramSettings();

// The settings from SettingsPath(), migrated to the current version and normalised, with the
// access code in plain. A missing file, or one whose signature or envelope fails, gives the
// defaults and writes them; such a failed file is first kept as "app_settings.json.bad" (one kept:
// a newer one replaces it), with a log line; a malformed stored code is dropped with a log line.
// Only a file that cannot be read or whose payload does not parse gives an error (callers then use
// the defaults); that file is left as it is.
base::Result<ProgramSettings> LoadProgramSettings();

// Normalises `s` in place (version at least 5, stream mode, theme, video codec, trimmed code)
// and writes it to SettingsPath() with the code in protected form; `s` keeps the plain code.
// nullptr saves the defaults. The code is not validated here.
base::Status SaveProgramSettings(ProgramSettings* s);

// Trimmed and lower-cased; "jpeg", "tiles" or "video", anything else is "jpeg".
std::string NormalizeStreamMode(std::string_view mode);
// Trimmed and lower-cased; one of the twelve theme identifiers, anything else is "aerial".
std::string NormalizeThemeID(std::string_view id);
// Trimmed and lower-cased; "vp8" or "vp9", anything else is "vp8".
std::string NormalizeVideoCodec(std::string_view codec);
// The Russian description of the normalised mode, for the settings tab and the status line.
std::string StreamModeDescriptionRU(std::string_view mode);

}  // namespace storage
