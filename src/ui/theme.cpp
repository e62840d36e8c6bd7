/*
 * Holds the built-in colour themes and turns one into a Dear ImGui style. Each catalog row is
 * parsed into a ThemePalette on every lookup; softTheme maps colour and size roles onto a palette
 * and hands the roles it does not cover to the default theme functions, which in turn take palette
 * roles from the light or dark built-in palette. StyleColorsPalette writes a palette's colours and
 * sizes into a style, and ApplyAppTheme ties this to the app on the UI thread.
 */
#include "ui/theme.h"

#include <algorithm>
#include <utility>

#include "base/utf8.h"
#include "ui/app.h"
#include "ui/ui_thread.h"

namespace ui {
namespace {

// Colour strings are eight hex digits, red, green, blue, alpha, listed in the order FromRow
// assigns them.
struct CatalogRow {
  const char* id;
  const char* name;
  bool dark;
  // Workspace, Card, Nav, Border, Separator, Text, Muted, Primary, PrimaryHi, Focus, Selection,
  // Hover, Overlay, Shadow.
  const char* colours[14];
};

// Order matters: the first three rows are taken by index as the aerial, light and dark palettes,
// and lookups that find nothing fall back to aerial, the first row.
constexpr CatalogRow kCatalog[] = {
    {"aerial",
     "1С 8.5 — Воздушная",
     false,
     {"F2F3F5FF", "FFFFFFFF", "EBF0F5FF", "E1E3E6FF", "DCDEE2FF", "2C2C2CFF", "7A7A7AFF",
      "F5C242FF", "E0A820FF", "3D8BDBFF", "3D8BDB40", "EBF0F5FF", "2C2C2C66", "00000018"}},
    {"light",
     "Светлая",
     false,
     {"F5F5F5FF", "FFFFFFFF", "F0F0F0FF", "D0D0D0FF", "D8D8D8FF", "333333FF", "888888FF",
      "B8C49AFF", "A4B086FF", "9AB088FF", "D4DCC099", "EEF0E8FF", "33333366", "00000018"}},
    {"dark",
     "Тёмная",
     true,
     {"1C1E22FF", "282A30FF", "24262CFF", "3C4048FF", "383C44FF", "E0E2E6FF", "9A9EA6FF",
      "8AA0B8FF", "788EA6FF", "96ACC4FF", "4A5A70AA", "32363EFF", "00000088", "00000040"}},
    {"taxi",
     "1С 8.3 — Такси",
     false,
     {"F5F5F5FF", "FFFFFFFF", "FFF3C4FF", "D0D0D0FF", "D8D8D8FF", "333333FF", "888888FF",
      "FFDD33FF", "E6C200FF", "FFC107FF", "FFE080AA", "FFF8E1FF", "33333366", "00000018"}},
    {"sand",
     "Песочная",
     false,
     {"F7F3EAFF", "FFFCF7FF", "F0E6D4FF", "E0D5C4FF", "E8DFD2FF", "3D3832FF", "8A8278FF",
      "D4B47AFF", "C0A068FF", "C4A06EFF", "E8D4B099", "F3ECE0FF", "3D383266", "00000018"}},
    {"sky",
     "Небесная",
     false,
     {"F0F4F8FF", "FFFFFFFF", "E3EEF6FF", "D0DCE8FF", "DCE4ECFF", "2F3A45FF", "7A8896FF",
      "7AA8C8FF", "6896B6FF", "6A9CC0FF", "B8D4E899", "E8F0F6FF", "2F3A4566", "00000018"}},
    {"sage",
     "Шалфей",
     false,
     {"F2F5F1FF", "FFFFFEFF", "E4EDE4FF", "D0DCD0FF", "DCE4DCFF", "323C34FF", "7A887CFF",
      "8AB08EFF", "789E7CFF", "7AA480FF", "C4DCC699", "EAF2EAFF", "323C3466", "00000018"}},
    {"mist",
     "Туманная",
     false,
     {"F4F2F6FF", "FFFEFFFF", "EBE6F0FF", "DCD6E4FF", "E4E0EAFF", "383440FF", "868090FF",
      "A098B8FF", "8E86A6FF", "948CB0FF", "D4CEE499", "F0ECF4FF", "38344066", "00000018"}},
    {"ocean",
     "Океанская",
     false,
     {"EEF5F4FF", "FFFFFFFF", "DCEEECFF", "C8DCDAFF", "D4E4E2FF", "2C3C3AFF", "728884FF",
      "6AB0A8FF", "589C94FF", "5CA49CFF", "B0DCD699", "E4F2F0FF", "2C3C3A66", "00000018"}},
    {"peach",
     "Персиковая",
     false,
     {"F8F1ECFF", "FFFCFAFF", "F2E4DCFF", "E4D0C6FF", "ECDCD4FF", "423630FF", "907E74FF",
      "D8A08CFF", "C48C78FF", "CC9682FF", "ECCCBC99", "F4EAE4FF", "42363066", "00000018"}},
    {"slate",
     "Сланцевая",
     false,
     {"F0F1F3FF", "FFFFFFFF", "E4E6EAFF", "D2D4D8FF", "DCDEE2FF", "34363AFF", "7E8288FF",
      "8A929EFF", "78808CFF", "7E8694FF", "C8CCD499", "EAECF0FF", "34363A66", "00000018"}},
    {"dusk",
     "Сумерки",
     true,
     {"1E2422FF", "28302CFF", "26322CFF", "3A4640FF", "36423CFF", "DCE4DEFF", "96A49CFF",
      "7AA890FF", "68967EFF", "88B49CFF", "4A6A58AA", "2E3A34FF", "00000088", "00000040"}},
};

ThemePalette FromRow(const CatalogRow& row) {
  ThemePalette p;
  p.ID = row.id;
  p.NameRU = row.name;
  p.Dark = row.dark;
  // Same order as CatalogRow's colour list; a mismatch would put each colour in the wrong field.
  RGBA* fields[] = {&p.Workspace, &p.Card,  &p.Nav,     &p.Border,    &p.Separator,
                    &p.Text,      &p.Muted, &p.Primary, &p.PrimaryHi, &p.Focus,
                    &p.Selection, &p.Hover, &p.Overlay, &p.Shadow};
  for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = HexRGBA(row.colours[i]);
  return p;
}

// Accepts upper- and lower-case digits; any other character reads as 0, so a malformed string
// still yields a colour.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

}  // namespace

// Reads two digits per channel, e.g. "FF000080" gives R 255, G 0, B 0, A 128. A channel whose two
// digits are not both present keeps RGBA's default, so "FF00" sets only red and green.
RGBA HexRGBA(std::string_view hex) {
  RGBA c;
  uint8_t* channels[] = {&c.R, &c.G, &c.B, &c.A};
  for (size_t i = 0; i < 4 && 2 * i + 1 < hex.size(); ++i) {
    *channels[i] = uint8_t(HexDigit(hex[2 * i]) * 16 + HexDigit(hex[2 * i + 1]));
  }
  return c;
}

// Parses every row again on each call, in catalog order.
std::vector<ThemePalette> ThemeCatalog() {
  std::vector<ThemePalette> out;
  for (const CatalogRow& row : kCatalog) out.push_back(FromRow(row));
  return out;
}

ThemePalette aerialPalette() {
  return FromRow(kCatalog[0]);
}
ThemePalette defaultLightPalette() {
  return FromRow(kCatalog[1]);
}
ThemePalette defaultDarkPalette() {
  return FromRow(kCatalog[2]);
}

ThemePalette ThemeByID(std::string_view id) {
  // Trims spaces and lowers the case first, so " Dark " finds the dark row; an id matching no row
  // gives the aerial palette.
  std::string wanted = base::ToLowerASCII(base::TrimSpace(id));
  for (const CatalogRow& row : kCatalog) {
    if (wanted == row.id) return FromRow(row);
  }
  return aerialPalette();
}

std::vector<std::string> ThemeNamesRU() {
  std::vector<std::string> out;
  for (const CatalogRow& row : kCatalog) out.emplace_back(row.name);
  return out;
}

// An unknown id gives the aerial theme's name.
std::string ThemeNameRUFromID(std::string_view id) {
  return ThemeByID(id).NameRU;
}

// Compares names exactly, without the trimming ThemeByID does; a name matching no row gives
// "aerial".
std::string ThemeIDFromNameRU(std::string_view name) {
  for (const CatalogRow& row : kCatalog) {
    if (name == row.name) return row.id;
  }
  return "aerial";
}

// Error, success and warning colours are fixed for both variants; scroll bar, input border and
// link colours depend on the variant.
RGBA DefaultThemeColor(ColorRole role, ThemeVariant variant) {
  bool dark = variant == ThemeVariant::Dark;
  switch (role) {
    case ColorRole::Error:
      return HexRGBA("F44336FF");
    case ColorRole::Success:
      return HexRGBA("43A047FF");
    case ColorRole::Warning:
      return HexRGBA("FF9800FF");
    case ColorRole::ScrollBar:
      return dark ? HexRGBA("FFFFFF5C") : HexRGBA("0000005C");
    case ColorRole::InputBorder:
      return dark ? HexRGBA("FFFFFF33") : HexRGBA("00000033");
    case ColorRole::Hyperlink:
      return dark ? HexRGBA("64B5F6FF") : HexRGBA("1E6FD9FF");
    default:
      // The palette roles of the built-in theme: its plain light or dark scheme.
      return softTheme(dark ? defaultDarkPalette() : defaultLightPalette()).Color(role, variant);
  }
}

// Roles not listed give 0.
float DefaultThemeSize(SizeRole role) {
  switch (role) {
    case SizeRole::Text:
      return 14;
    case SizeRole::HeadingText:
      return 24;
    case SizeRole::SubHeadingText:
      return 18;
    case SizeRole::Padding:
    case SizeRole::InnerPadding:
      return 4;
    case SizeRole::InputBorder:
      return 1;
    case SizeRole::ScrollBarSmall:
      return 3;
    case SizeRole::ScrollBar:
      return 12;
    case SizeRole::InputRadius:
      return 4;
  }
  return 0;
}

// Palette roles come straight from the palette: Button and Primary share p.Primary, Disabled and
// Placeholder share p.Muted, Menu and InputBackground share p.Card. Every other role goes to
// DefaultThemeColor with the same variant.
RGBA softTheme::Color(ColorRole role, ThemeVariant variant) const {
  switch (role) {
    case ColorRole::Focus:
      return p.Focus;
    case ColorRole::Hover:
      return p.Hover;
    case ColorRole::Button:
      return p.Primary;
    case ColorRole::Shadow:
      return p.Shadow;
    case ColorRole::Pressed:
      return p.PrimaryHi;
    case ColorRole::Primary:
      return p.Primary;
    case ColorRole::Disabled:
      return p.Muted;
    case ColorRole::Selection:
      return p.Selection;
    case ColorRole::Separator:
      return p.Separator;
    case ColorRole::Background:
      return p.Workspace;
    case ColorRole::Foreground:
      return p.Text;
    case ColorRole::Placeholder:
      return p.Muted;
    case ColorRole::Menu:
      return p.Card;
    case ColorRole::InputBackground:
      return p.Card;
    case ColorRole::Header:
      return p.Nav;
    case ColorRole::Overlay:
      return p.Overlay;
    default:
      return DefaultThemeColor(role, variant);
  }
}

// Overrides the default sizes, e.g. body text 13 instead of 14 and the small scroll bar 6 instead
// of 3; InputRadius and ScrollBar fall through to the defaults, 4 and 12.
float softTheme::Size(SizeRole role) const {
  switch (role) {
    case SizeRole::Text:
      return 13;
    case SizeRole::Padding:
      return kThemePadding;
    case SizeRole::HeadingText:
      return 16;
    case SizeRole::InputBorder:
      return 1;
    case SizeRole::InnerPadding:
      return kThemePadding;
    case SizeRole::ScrollBarSmall:
      return 6;
    case SizeRole::SubHeadingText:
      return 14;
    default:
      return DefaultThemeSize(role);
  }
}

void StyleColorsPalette(const ThemePalette& p, float scale, ImGuiStyle* dst) {
  // With no destination the current Dear ImGui context's style is changed, which requires a
  // context to exist.
  ImGuiStyle& style = dst != nullptr ? *dst : ImGui::GetStyle();
  const softTheme theme(p);
  // The variant only matters for the roles the palette leaves to the default theme; the program
  // follows no system preference, so those come from the light scheme.
  constexpr ThemeVariant v = ThemeVariant::Light;
  auto set = [&](ImGuiCol col, ColorRole role) {
    style.Colors[col] = theme.Color(role, v).ToVec4();
  };
  // Cleared slots become fully transparent, letting the colour underneath show.
  auto clear = [&](ImGuiCol col) { style.Colors[col] = ImVec4(0, 0, 0, 0); };

  set(ImGuiCol_Text, ColorRole::Foreground);
  set(ImGuiCol_TextDisabled, ColorRole::Disabled);
  set(ImGuiCol_WindowBg, ColorRole::Background);
  clear(ImGuiCol_ChildBg);
  set(ImGuiCol_PopupBg, ColorRole::Menu);
  set(ImGuiCol_Border, ColorRole::InputBorder);
  set(ImGuiCol_BorderShadow, ColorRole::Shadow);
  set(ImGuiCol_FrameBg, ColorRole::InputBackground);
  set(ImGuiCol_FrameBgHovered, ColorRole::Hover);
  set(ImGuiCol_FrameBgActive, ColorRole::InputBackground);
  // Title bars, menu bar, headers, tabs and table headers all take the palette's navigation
  // colour.
  for (ImGuiCol c :
       {ImGuiCol_TitleBg, ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed, ImGuiCol_MenuBarBg,
        ImGuiCol_Header, ImGuiCol_Tab, ImGuiCol_TabUnfocused, ImGuiCol_TableHeaderBg}) {
    set(c, ColorRole::Header);
  }
  clear(ImGuiCol_ScrollbarBg);
  set(ImGuiCol_ScrollbarGrab, ColorRole::ScrollBar);
  set(ImGuiCol_ScrollbarGrabHovered, ColorRole::ScrollBar);
  set(ImGuiCol_ScrollbarGrabActive, ColorRole::ScrollBar);
  // The scroll bar role gives one colour for all three states, so hover and drag are told apart by
  // alpha: a grab alpha of 0.4 gives 0.6 hovered and 0.8 dragged, and 0.6 gives 0.9 and a capped
  // 1.0.
  style.Colors[ImGuiCol_ScrollbarGrabHovered].w =
      std::min(1.f, style.Colors[ImGuiCol_ScrollbarGrab].w * 1.5f);
  style.Colors[ImGuiCol_ScrollbarGrabActive].w =
      std::min(1.f, style.Colors[ImGuiCol_ScrollbarGrab].w * 2.f);
  set(ImGuiCol_CheckMark, ColorRole::Primary);
  set(ImGuiCol_SliderGrab, ColorRole::Primary);
  set(ImGuiCol_SliderGrabActive, ColorRole::Pressed);
  set(ImGuiCol_Button, ColorRole::Button);
  set(ImGuiCol_ButtonActive, ColorRole::Pressed);
  set(ImGuiCol_HeaderActive, ColorRole::Pressed);
  for (ImGuiCol c : {ImGuiCol_ButtonHovered, ImGuiCol_HeaderHovered, ImGuiCol_TabHovered}) {
    set(c, ColorRole::Hover);
  }
  set(ImGuiCol_TabActive, ColorRole::Primary);
  set(ImGuiCol_TabUnfocusedActive, ColorRole::Primary);
  set(ImGuiCol_Separator, ColorRole::Separator);
  set(ImGuiCol_SeparatorHovered, ColorRole::Focus);
  set(ImGuiCol_SeparatorActive, ColorRole::Focus);
  clear(ImGuiCol_ResizeGrip);
  set(ImGuiCol_ResizeGripHovered, ColorRole::Focus);
  set(ImGuiCol_ResizeGripActive, ColorRole::Focus);
  set(ImGuiCol_TableBorderStrong, ColorRole::Separator);
  set(ImGuiCol_TableBorderLight, ColorRole::Separator);
  clear(ImGuiCol_TableRowBg);
  clear(ImGuiCol_TableRowBgAlt);
  set(ImGuiCol_TextSelectedBg, ColorRole::Selection);
  set(ImGuiCol_DragDropTarget, ColorRole::Focus);
  set(ImGuiCol_NavHighlight, ColorRole::Focus);
  set(ImGuiCol_NavWindowingHighlight, ColorRole::Focus);
  set(ImGuiCol_NavWindowingDimBg, ColorRole::Overlay);
  set(ImGuiCol_ModalWindowDimBg, ColorRole::Overlay);

  // Sizes scale with the content scale; e.g. with a scale of 1.5 the small scroll bar size 6
  // becomes a 9 pixel scroll bar and the rounding of 4 becomes 6.
  float pad = theme.Size(SizeRole::Padding) * scale;
  float inner = theme.Size(SizeRole::InnerPadding) * scale;
  style.WindowPadding = ImVec2(pad, pad);
  // Frame padding is flatter vertically: an inner padding of 8 gives 8 by 5.
  style.FramePadding = ImVec2(inner, inner * 0.625f);
  style.ItemSpacing = ImVec2(pad, pad / 2);
  style.ItemInnerSpacing = ImVec2(pad / 2, pad / 2);
  style.FrameBorderSize = theme.Size(SizeRole::InputBorder) * scale;
  style.ScrollbarSize = theme.Size(SizeRole::ScrollBarSmall) * scale;
  style.FrameRounding = theme.Size(SizeRole::InputRadius) * scale;
  // Child, popup, tab, grab and scroll bar corners all share the input rounding; windows stay
  // square.
  style.ChildRounding = style.PopupRounding = style.TabRounding = style.FrameRounding;
  style.GrabRounding = style.ScrollbarRounding = style.FrameRounding;
  style.WindowRounding = 0;
  style.PopupBorderSize = 1;
  style.WindowBorderSize = 0;
}

void ApplyAppTheme(App& app, std::string_view id) {
  AssertUiThread();
  // An unknown id yields the aerial theme, so the app receives a theme for any id.
  auto theme = std::make_shared<const softTheme>(ThemeByID(id));
  // Without a Dear ImGui context the style is left untouched and only the app's theme is replaced.
  if (ImGui::GetCurrentContext() != nullptr) StyleColorsPalette(theme->p, app.ContentScale());
  app.SetTheme(std::move(theme));
}

}  // namespace ui
