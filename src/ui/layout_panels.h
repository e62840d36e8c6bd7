// The window's small pieces: label and spacer shorthands, panel blocks in two tones, the tip
// banner, accent bars, numbered step headers and the status dot, and the widths of the two code
// entries.
//
// Dear ImGui draws everything anew each frame, so a piece is a record built once (while the window
// is built) and drawn every frame. Panels, banners and accent bars are handed the palette in force
// each time they are drawn, so a theme switch recolours them in the next frame; a step badge keeps
// the colours of the palette it was built with. Sizes are toolkit units, turned into pixels with
// the scale the style carries (StyleScale). Everything here runs on the UI thread, drawing inside a
// Dear ImGui frame.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "ui/theme.h"

namespace ui {

// A label in the subdued style (TextDisabled). With `wrap`, it wraps at the current wrap position
// (a panel's inner edge), or at the window's edge when none is set.
void mutedLabel(std::string_view text, bool wrap = false);
// A bold label of normal importance, not wrapped.
void sectionTitle(std::string_view text);
// Empty vertical space of `height` toolkit units.
void vSpace(float height);

// The theme padding in pixels (toolkit units times the style's scale).
float themePadding();
// Toolkit units to pixels at the current style's scale.
float px(float units);

// The fill of a panel; every tone is outlined in the palette's Border, 1 wide, radius 4.
enum class PanelTone {
  Card,  // Card: ordinary panels
  Nav,   // Nav: the navigation-tone panel
  Tip,   // Hover: the tip banner
};

// A background rectangle with content drawn over it, inset by the theme padding.
class Panel {
 public:
  // `content` gets the inner width (the panel's width less the padding on both sides).
  Panel(PanelTone tone, std::function<void(float inner_width)> content);

  // Draws the panel at the cursor in the colours `palette` gives its tone, `width` wide and at
  // least `min_height` high. Returns the height its content asked for (padding included), which
  // may be less than what was drawn.
  float Draw(const ThemePalette& palette, float width, float min_height = 0) const;
  PanelTone tone() const { return tone_; }

 private:
  PanelTone tone_;
  std::function<void(float)> content_;
};

Panel panelBlock(std::function<void(float inner_width)> content);
Panel panelBlockNav(std::function<void(float inner_width)> content);
// A Tip panel around a wrapped mutedLabel of `text`.
Panel tipBanner(std::string text);

// A thin bar (3 wide) marking the row it starts; the palette's Focus, radius 1.
class AccentBar {
 public:
  explicit AccentBar(float height) : height_(height) {}
  // Draws the bar at the cursor; the caller continues the row with SameLine.
  void Draw(const ThemePalette& palette) const;

 private:
  float height_;
};
AccentBar accentBar(float height);

// A numbered badge with a bold title and, when given, a wrapped subdued subtitle below. The badge
// is drawn in the Primary and Text colours of the palette it was built with, whatever theme is in
// force later.
class StepHeader {
 public:
  StepHeader(std::string number, std::string title, std::string subtitle,
             const ThemePalette& built_with);
  void Draw() const;
  RGBA badgeFill() const { return badge_fill_; }
  RGBA badgeText() const { return badge_text_; }

 private:
  std::string number_, title_, subtitle_;
  RGBA badge_fill_, badge_text_;
};
StepHeader stepHeader(std::string number, std::string title, std::string subtitle,
                      const ThemePalette& built_with);

inline constexpr RGBA kOnlineColor{76, 175, 80, 255};
inline constexpr RGBA kOfflineColor{229, 115, 115, 255};

// A 9 by 9 dot in the online or offline colour (fixed, not themed).
class StatusDot {
 public:
  explicit StatusDot(bool online) : online_(online) {}
  void Draw() const;
  RGBA color() const { return online_ ? kOnlineColor : kOfflineColor; }

 private:
  bool online_;
};
StatusDot statusDot(bool online);

// The width of the access code entry: the wider of "000000" and "ШШШШШШ" in the text font, plus
// four theme paddings. In pixels.
float accessCodeEntryWidth();
// Twice the width of the display form of nine nines in the text font plus four theme paddings.
float remotePeerIDEntryWidth();

}  // namespace ui
