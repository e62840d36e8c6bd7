// Colour themes: the catalogue of twelve soft palettes, the current palette, the toolkit theme made
// from it, and the registry of the program's own themed rectangles (panels, banners, accent bars).
//
// The current palette and the legacy colours are UI-thread state: ApplyAppTheme and
// syncLegacyPaletteVars run on the UI thread only. The themed-rectangle registry has its own lock,
// taken for each registration and for each whole recolouring pass.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class App;

// One colour: 8-bit channels, not premultiplied; A = 255 is opaque.
struct RGBA {
  uint8_t R = 0, G = 0, B = 0, A = 0;

  bool operator==(const RGBA&) const = default;
  ImVec4 ToVec4() const { return ImVec4(R / 255.f, G / 255.f, B / 255.f, A / 255.f); }
  ImU32 ToU32() const { return IM_COL32(R, G, B, A); }
};

// Parses "RRGGBBAA"; for the catalogue's literal colours.
RGBA HexRGBA(std::string_view hex);

struct ThemePalette {
  std::string ID;
  std::string NameRU;
  RGBA Workspace;  // window background
  RGBA Card;       // ordinary panels, input fields, menus
  RGBA Nav;        // navigation-tone panel, headers
  RGBA Border;     // outline of panels and banners
  RGBA Separator;
  RGBA Text;
  RGBA Muted;      // placeholders, disabled elements, subdued labels
  RGBA Primary;    // buttons, the high-importance colour, step badges
  RGBA PrimaryHi;  // pressed buttons
  RGBA Focus;      // focus ring, accent bars
  RGBA Selection;  // text selection (translucent)
  RGBA Hover;      // hover highlight, tip banner background
  RGBA Overlay;    // dimming behind dialogs (translucent)
  RGBA Shadow;
  bool Dark = false;

  bool operator==(const ThemePalette&) const = default;
};

// The twelve palettes in display order (a fresh copy on every call).
std::vector<ThemePalette> ThemeCatalog();
ThemePalette aerialPalette();
ThemePalette defaultLightPalette();
ThemePalette defaultDarkPalette();

// The palette whose ID equals the trimmed, lower-cased `id`; "aerial" when none does.
ThemePalette ThemeByID(std::string_view id);
std::vector<std::string> ThemeNamesRU();
std::string ThemeNameRUFromID(std::string_view id);
// The ID of the first palette named exactly `name`; "aerial" when none is.
std::string ThemeIDFromNameRU(std::string_view name);

// Colour roles the window's widgets are drawn with, and the sizes of the theme.
enum class ColorRole {
  Focus,
  Hover,
  Button,
  Shadow,
  Pressed,
  Primary,
  Disabled,
  Selection,
  Separator,
  Background,
  Foreground,
  Placeholder,
  Menu,
  InputBackground,
  Header,
  Overlay,
  // Not taken from the palette: answered by the built-in default theme.
  Error,
  Success,
  Warning,
  ScrollBar,
  InputBorder,
  Hyperlink,
};
enum class ThemeVariant { Light, Dark };
// The padding of the palette themes, in toolkit units.
inline constexpr float kThemePadding = 8;
enum class SizeRole {
  Text,
  Padding,
  HeadingText,
  InputBorder,
  InnerPadding,
  ScrollBarSmall,
  SubHeadingText,
  // Not fixed by the palette theme.
  ScrollBar,
  InputRadius,
};

// The built-in default theme, behind every role a palette does not answer.
RGBA DefaultThemeColor(ColorRole role, ThemeVariant variant);
float DefaultThemeSize(SizeRole role);

// The toolkit theme made from one palette (a copy). Palette roles ignore the variant.
class softTheme {
 public:
  explicit softTheme(ThemePalette p) : p(std::move(p)) {}

  RGBA Color(ColorRole role, ThemeVariant variant) const;
  float Size(SizeRole role) const;
  // Writes the colours and sizes into a Dear ImGui style; sizes are multiplied by `scale` (the
  // window's content scale).
  void ApplyTo(ImGuiStyle& style, float scale) const;

  const ThemePalette p;
};

// The palette last applied ("aerial" before the first ApplyAppTheme). UI thread.
const ThemePalette& currentPalette();

// The content scale of the last ApplyAppTheme (pixels per toolkit unit; 1 before). UI thread.
float currentThemeScale();

// The colours the program's own pieces read when they are built. UI thread.
struct LegacyPalette {
  RGBA Primary, Focus, Hover, Nav, Card, Border, Text;
};
const LegacyPalette& legacyPalette();
void syncLegacyPaletteVars();

// One of the program's own rectangles. Drawn every frame with the colours it holds; a registered
// rectangle gets new colours from every theme switch.
struct ThemedRect {
  RGBA fill;
  RGBA stroke;
  float stroke_width = 0;
  float radius = 0;
};

// Adds `rect` under `kind` ("card", "nav", "tip", "accent"); null is ignored. Entries are never
// removed. Any thread.
void registerThemedRect(std::shared_ptr<ThemedRect> rect, std::string kind);
// Recolours every registered rectangle from the current palette, holding the registry lock for
// the whole pass. UI thread.
void refreshThemedRects();

// Makes ThemeByID(id) current: copies the legacy colours, installs a softTheme as the
// application's theme (and into the Dear ImGui style, when a context is current) and recolours
// the registered rectangles. UI thread.
void ApplyAppTheme(App& app, std::string_view id);

}  // namespace ui
