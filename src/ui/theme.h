// Colour themes: the catalogue of twelve soft palettes, the toolkit theme made from one, and the
// function that writes a palette into Dear ImGui's style, as Dear ImGui's own StyleColors*
// functions do.
//
// The theme holds no state of its own. The palette in force is the one the application object
// holds (App::Theme, installed by ApplyAppTheme); Dear ImGui's widgets take their colours and sizes
// from the style, and the program's own pieces (panels, banners, accent bars) are handed that
// palette when they are drawn, so a switch shows in the next frame without anything to recolour.
// The catalogue functions may be called on any thread; ApplyAppTheme runs on the UI thread.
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
  const ThemePalette p;
};

// Writes the theme of palette `p` into `dst` (the current context's style when null): the colours
// of the palette's roles, the built-in theme's colours for the other roles, and the theme's sizes
// multiplied by `scale` (the window's content scale, pixels per toolkit unit). Colours Dear ImGui
// has no use for in this program (plots) are left as they are.
void StyleColorsPalette(const ThemePalette& p, float scale, ImGuiStyle* dst = nullptr);

// Pixels per toolkit unit of `style`: its window padding is kThemePadding units once
// StyleColorsPalette wrote it, and Dear ImGui's default padding is the same 8 units scaled by
// ImGuiStyle::ScaleAllSizes, so the style carries the scale it was made for. Nothing in the program
// pushes another window padding, which would change this reading while it is pushed.
inline float StyleScale(const ImGuiStyle& style) {
  return style.WindowPadding.x / kThemePadding;
}

// Makes ThemeByID(id) the application's theme: installs a softTheme of it in `app` (whose palette
// the program's own pieces are drawn with from then on) and, when a Dear ImGui context is current,
// writes it into that context's style at the application's content scale. UI thread.
void ApplyAppTheme(App& app, std::string_view id);

}  // namespace ui
