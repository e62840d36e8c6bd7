#include "ui/fonts.h"

#include <imgui_freetype.h>

#include <cstdio>
#include <cstring>

#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"

namespace ui {
namespace {

constexpr ImWchar kRanges[] = {
    0x0020, 0x007E,  // Basic Latin
    0x00A0, 0x00FF,  // Latin-1: « » · × ÷ and accented letters
    0x0400, 0x052F,  // Cyrillic and Cyrillic Supplement
    0x2000, 0x206F,  // General Punctuation: — – … • ‐ ‹ ›
    0x2116, 0x2116,  // №
    0x2190, 0x21FF,  // arrows
    0x2212, 0x2212,  // −
    0x2260, 0x2260,  // ≠
    0x25A0, 0x25FF,  // geometric shapes: ● ■ ▲
    0x2699, 0x2699,  // ⚙ on the settings tab
    0xFFFD, 0xFFFD,  // replacement character
    0,
};

std::string FirstExisting(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    if (base::Exists(path)) return path;
  }
  return {};
}

// Adds the font in `path`, read into memory that the atlas owns and frees; null on a read error
// (logged).
ImFont* AddFontFile(ImFontAtlas* atlas, const std::string& path, ImFontConfig* cfg, float size) {
  auto data = base::ReadFile(path);
  if (!data || data->empty()) {
    base::Log("шрифт не прочитан:", data ? "пустой файл " + path : data.error().message());
    return nullptr;
  }
  void* owned = IM_ALLOC(data->size());
  std::memcpy(owned, data->data(), data->size());
  cfg->FontDataOwnedByAtlas = true;
  std::snprintf(cfg->Name, sizeof cfg->Name, "%s, %.0fpx", base::BaseName(path).c_str(), size);
  return atlas->AddFontFromMemoryTTF(owned, int(data->size()), size, cfg, ProgramGlyphRanges());
}

std::vector<std::string> Candidates(const char* file_name) {
  // A copy shipped next to the program first (a portable or Windows install), then the system's
  // font folders (Debian's fonts-dejavu-core and the other usual places; the Windows Fonts
  // folder and the user's own).
  std::vector<std::string> out;
  if (auto exe = base::ExecutablePath())
    out.push_back(base::JoinPath(base::DirName(*exe), file_name));
  for (const std::string& dir : base::FontDirs()) out.push_back(base::JoinPath(dir, file_name));
  return out;
}

ImFont* AddFont(ImFontAtlas* atlas, const std::string& path, float size) {
  ImFontConfig cfg;
  cfg.OversampleH = 1;  // FreeType hints; oversampling only blurs
  cfg.OversampleV = 1;
  if (path.empty()) {
    cfg.SizePixels = size;
    return atlas->AddFontDefault(&cfg);
  }
  return AddFontFile(atlas, path, &cfg, size);
}

}  // namespace

namespace {
Fonts program_fonts;  // UI thread
}  // namespace

const Fonts& ProgramFonts() {
  return program_fonts;
}

void SetProgramFonts(const Fonts& fonts) {
  program_fonts = fonts;
}

const ImWchar* ProgramGlyphRanges() {
  return kRanges;
}

std::vector<std::string> RegularFontCandidates() {
  return Candidates("DejaVuSans.ttf");
}
std::vector<std::string> BoldFontCandidates() {
  return Candidates("DejaVuSans-Bold.ttf");
}
std::vector<std::string> ItalicFontCandidates() {
  return Candidates("DejaVuSans-Oblique.ttf");
}

Fonts LoadFonts(ImFontAtlas* atlas, float scale) {
  atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;

  std::string regular = FirstExisting(RegularFontCandidates());
  std::string bold = FirstExisting(BoldFontCandidates());
  if (regular.empty()) base::Log("шрифт DejaVuSans.ttf не найден, кириллица будет недоступна");
  if (bold.empty()) {
    base::Log("шрифт DejaVuSans-Bold.ttf не найден, заголовки будут обычным шрифтом");
    bold = regular;
  }
  std::string italic = FirstExisting(ItalicFontCandidates());
  if (italic.empty()) {
    base::Log("шрифт DejaVuSans-Oblique.ttf не найден, курсив будет обычным шрифтом");
    italic = regular;
  }

  Fonts fonts;
  fonts.text = AddFont(atlas, regular, kTextSize * scale);
  fonts.text_bold = AddFont(atlas, bold, kTextSize * scale);
  fonts.sub_heading = AddFont(atlas, bold, kSubHeadingSize * scale);
  fonts.heading = AddFont(atlas, bold, kHeadingSize * scale);
  fonts.badge = AddFont(atlas, bold, kBadgeSize * scale);
  fonts.italic = AddFont(atlas, italic, kTextSize * scale);
  // A file that exists but cannot be read gave no font.
  for (ImFont** f : {&fonts.text, &fonts.text_bold, &fonts.sub_heading, &fonts.heading,
                     &fonts.badge, &fonts.italic}) {
    if (*f == nullptr) *f = atlas->AddFontDefault();
  }
  ImGui::GetIO().FontDefault = fonts.text;
  return fonts;
}

}  // namespace ui
