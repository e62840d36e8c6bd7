// The program's fonts: DejaVu Sans in the theme's text sizes, with the glyphs every Russian and
// English text of the program needs.
//
// UI thread only, while a Dear ImGui context is current and before its font atlas is built.
#pragma once

#include <imgui.h>

#include <string>
#include <vector>

namespace ui {

// Theme sizes in toolkit units (pixels at a content scale of 1).
inline constexpr float kTextSize = 13;
inline constexpr float kSubHeadingSize = 14;
inline constexpr float kHeadingSize = 16;
// The number on a step badge.
inline constexpr float kBadgeSize = 15;

// The fonts the window draws with. Any of them may be the atlas's built-in font when the DejaVu
// files are missing (then Cyrillic shows as "?").
struct Fonts {
  ImFont* text = nullptr;         // regular, kTextSize; the default font
  ImFont* text_bold = nullptr;    // bold, kTextSize
  ImFont* sub_heading = nullptr;  // bold, kSubHeadingSize
  ImFont* heading = nullptr;      // bold, kHeadingSize
  ImFont* badge = nullptr;        // bold, kBadgeSize
  ImFont* italic = nullptr;       // oblique, kTextSize
};

// The fonts of the open window, for the pieces drawn with them; all null (Dear ImGui's default
// font) until the window has loaded its fonts. UI thread.
const Fonts& ProgramFonts();
void SetProgramFonts(const Fonts& fonts);

// Code-point ranges as Dear ImGui takes them: pairs of inclusive first and last code points,
// ended by 0. Basic Latin, Latin-1, Cyrillic (U+0400–U+052F), General Punctuation (— – … • and
// the rest), № and the arrows, signs and shapes the program's texts use. The array is static, so
// it outlives every atlas built from it.
const ImWchar* ProgramGlyphRanges();

// Where the regular, bold and oblique DejaVu Sans files are looked for, first match wins: next to
// the executable, then the system's font folders (base::FontDirs: on Windows its Fonts folder).
std::vector<std::string> RegularFontCandidates();
std::vector<std::string> BoldFontCandidates();
std::vector<std::string> ItalicFontCandidates();

// Adds the program's fonts to `atlas` at `scale` (the window's content scale) and makes the
// regular text font the default. Selects the FreeType rasteriser. A missing font file is logged
// and replaced by the atlas's built-in font.
Fonts LoadFonts(ImFontAtlas* atlas, float scale);

}  // namespace ui
