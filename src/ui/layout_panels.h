// The window's small pieces: label and spacer shorthands, panel blocks in two tones, the tip
// banner, accent bars, numbered step headers and the status dot, and the widths of the two code
// entries.
//
// Dear ImGui draws everything anew each frame, so a piece that carries colours is a record built
// once (while the window is built) and drawn every frame from what it holds. Panels, banners and
// accent bars register their rectangle with the theme (kinds "card", "nav", "tip", "accent") and
// take new colours at every theme switch; a step badge keeps the colours current when it was
// built. Everything here runs on the UI thread, drawing inside a Dear ImGui frame.
#pragma once

#include <functional>
#include <memory>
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

// The theme padding in pixels (toolkit units times the content scale).
float themePadding();
// Toolkit units to pixels.
float px(float units);

// A background rectangle with content drawn over it, inset by the theme padding.
class Panel {
 public:
  // `content` gets the inner width (the panel's width less the padding on both sides).
  Panel(std::shared_ptr<ThemedRect> background, std::function<void(float inner_width)> content);

  // Draws the panel at the cursor, `width` wide and at least `min_height` high. Returns the height
  // its content asked for (padding included), which may be less than what was drawn.
  float Draw(float width, float min_height = 0) const;
  const ThemedRect& background() const { return *background_; }

 private:
  std::shared_ptr<ThemedRect> background_;
  std::function<void(float)> content_;
};

// Fill Card, outline Border, width 1, radius 4; kind "card".
Panel panelBlock(std::function<void(float inner_width)> content);
// The same with fill Nav; kind "nav".
Panel panelBlockNav(std::function<void(float inner_width)> content);
// The same shape with fill Hover around a wrapped mutedLabel of `text`; kind "tip".
Panel tipBanner(std::string text);

// A thin bar (3 wide) marking the row it starts; fill Focus, radius 1; kind "accent".
class AccentBar {
 public:
  explicit AccentBar(float height);
  // Draws the bar at the cursor; the caller continues the row with SameLine.
  void Draw() const;
  const ThemedRect& rect() const { return *rect_; }

 private:
  std::shared_ptr<ThemedRect> rect_;
  float height_;
};
AccentBar accentBar(float height);

// A numbered badge with a bold title and, when given, a wrapped subdued subtitle below.
class StepHeader {
 public:
  StepHeader(std::string number, std::string title, std::string subtitle);
  void Draw() const;
  RGBA badgeFill() const { return badge_fill_; }
  RGBA badgeText() const { return badge_text_; }

 private:
  std::string number_, title_, subtitle_;
  RGBA badge_fill_, badge_text_;  // from the palette current at construction; not registered
};
StepHeader stepHeader(std::string number, std::string title, std::string subtitle);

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
